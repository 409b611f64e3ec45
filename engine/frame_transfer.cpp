// The frame on the wire: one byte per write with the printer's answer on the
// serial link, blocks on the others, then the pause while the printer writes
// its flash memory.
#include <algorithm>

#include "engine/download_frame.h"
#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "protocol/links.h"
#include "protocol/pauses.h"
#include "protocol/serial_answer.h"

namespace kivo {
namespace {

// Progress is reported about this often, not for every byte.
constexpr std::size_t kProgressStep = 4096;

}  // namespace

template <class WriteBlock>
int CFWUploadCtrl::TransmitBlocks(const char* pszFilePath, DownloadKind nKind, FrameLink link,
                                  std::size_t blockSize, WriteBlock write,
                                  std::size_t* pFrameBytes) {
    DownloadFrame frame;
    if (BuildFrame(pszFilePath, nKind, link, frame) == 0) {
        SetFailure(kFailFrameNotBuilt);
        return 0;  // no frame of zeros goes out for a file that cannot be read
    }
    const std::size_t total = frame.length;
    if (pFrameBytes != nullptr) {
        *pFrameBytes = total;
    }
    ReportStage(UploadStage::Transfer);
    ReportBytes(0, total);
    std::size_t reported = 0;
    // The whole blocks, then the short one if there is one.
    for (std::size_t offset = 0; offset < total; offset += blockSize) {
        const std::size_t n = std::min(blockSize, total - offset);
        if (!write(frame.data() + offset, static_cast<win::DWORD>(n))) {
            return 0;  // the rest is not written, and there is no pause
        }
        if (offset + n - reported >= kProgressStep || offset + n == total) {
            reported = offset + n;
            ReportBytes(reported, total);
        }
    }
    ReportStage(UploadStage::SettlePause);
    win::Sleep(protocol::kSettlePauseMs);
    return 1;
}

int CFWUploadCtrl::TransmitFrameParallel(win::HANDLE hPort, const char* pszFilePath, int nPortMode,
                                         DownloadKind nKind) {
    return TransmitBlocks(pszFilePath, nKind, FrameLink::Parallel, protocol::kParallelBlockSize,
                          [&](const win::BYTE* p, win::DWORD n) {
                              return WriteParallel(hPort, p, n, nPortMode);
                          });
}

int CFWUploadCtrl::TransmitFrameUsb(win::HANDLE hDevice, const char* pszFilePath,
                                    DownloadKind nKind) {
    return TransmitBlocks(pszFilePath, nKind, FrameLink::Usb, protocol::kUsbBlockSize,
                          [&](const win::BYTE* p, win::DWORD n) {
                              return WriteParallel(hDevice, p, n, 0);
                          });
}

int CFWUploadCtrl::TransmitFrameNetwork(const char* pszFilePath, DownloadKind nKind) {
    std::size_t frameBytes = 0;
    if (TransmitBlocks(
            pszFilePath, nKind, FrameLink::Network, protocol::kNetworkBlockSize,
            [&](const win::BYTE* p, win::DWORD n) { return WriteNetwork(p, n); }, &frameBytes) == 0) {
        return 0;
    }
    // A socket takes the frame long before the printer has it: success only
    // once the printer has acknowledged every byte.
    return ConfirmNetwork(frameBytes);
}

int CFWUploadCtrl::TransmitFrameSerial(win::HANDLE hPort, const char* pszFilePath,
                                       DownloadKind nKind) {
    DownloadFrame frame;
    if (BuildFrame(pszFilePath, nKind, FrameLink::Serial, frame) == 0) {
        SetFailure(kFailFrameNotBuilt);
        return 0;
    }
    const std::size_t total = frame.length;
    ReportStage(UploadStage::Transfer);
    ReportBytes(0, total);
    for (std::size_t i = 0; i < total; ++i) {
        if (!WriteSerial(hPort, frame.data() + i, 1)) {
            return 0;
        }
        if ((i + 1) % kProgressStep == 0 || i + 1 == total) {
            ReportBytes(i + 1, total);
        }
    }
    if (protocol::IsAnsweredOnSerial(nKind)) {
        // Firmware: the printer answers with four bytes, the first '0' when
        // the frame was good. No answer leaves a zero there: wrong.
        ReportStage(UploadStage::Acknowledgement);
        protocol::SerialAnswer answer{};
        ReadSerial(hPort, answer.data(), protocol::kSerialAnswerLength);
        if (answer[0] != protocol::kFrameTaken) {
            SetFailure(kFailFrameRefused);
            return 0;
        }
        ReportStage(UploadStage::SettlePause);
        win::Sleep(protocol::kSettlePauseMs);
        return 1;
    }
    // Fonts: the printer's time to write its flash begins once the last byte
    // has left the line, not while the port still holds part of the frame.
    // Bytes that a held line never lets go are a failed transfer.
    if (!win::FlushFileBuffers(hPort)) {
        return 0;
    }
    ReportStage(UploadStage::SettlePause);
    win::Sleep(protocol::kFontSettlePauseMs);
    return 1;
}

}  // namespace kivo
