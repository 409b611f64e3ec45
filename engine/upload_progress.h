// What the engine tells an optional observer while an upload runs. The engine
// only reports; the window and the command-line tool decide what to show.
#pragma once

#include <cstddef>

namespace kivo {

enum class UploadStage {
    Open,             // opening the link
    Probe,            // asking the printer whether it is there
    Handshake,        // challenge and answer
    Transfer,         // writing the frame
    Acknowledgement,  // waiting for the printer's answer to a serial firmware frame
    SettlePause,      // the printer writes its flash memory
    Delivery,         // network: waiting for the printer to take the last bytes
    Close,            // closing the link
};

class UploadProgressObserver {
public:
    virtual ~UploadProgressObserver() = default;
    // A new stage begins.
    virtual void OnStage(UploadStage stage) = 0;
    // Bytes of the frame written so far, of its total. Called when the frame
    // is built (0 of total), as blocks go out, and at the end.
    virtual void OnBytesWritten(std::size_t written, std::size_t total) = 0;
    // The printer did not take the whole frame: `notTaken` of its `total`
    // bytes were never acknowledged, and `connectionFailed` tells whether the
    // printer reset the connection (else it stopped taking bytes for longer
    // than the tool waits).
    virtual void OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) {
        (void)notTaken;
        (void)total;
        (void)connectionFailed;
    }
};

}  // namespace kivo
