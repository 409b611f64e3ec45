// The progress window of one download: the engine's stages and the bytes of
// the frame written, shown in a small modal window owned by the main window.
// The upload runs on a worker thread (RunUpload); the engine calls the
// observer there, and the observer only posts to the window, which the
// window's thread shows as its event loop runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/upload_progress.h"
#include "frontend/framework/afxwin.h"

namespace kivo {

class CUploadProgressWnd : public UploadProgressObserver {
public:
    // Opens the window at once; `port` names the link in the first stage.
    CUploadProgressWnd(ui::CWnd* pParentWnd, const ui::CString& caption, std::string port);
    // Closes the window (also on early returns).
    ~CUploadProgressWnd() override;
    CUploadProgressWnd(const CUploadProgressWnd&) = delete;
    CUploadProgressWnd& operator=(const CUploadProgressWnd&) = delete;

    // Runs `upload` on a worker thread while the window's thread keeps its
    // event loop; returns when it has ended and its progress is shown.
    void RunUpload(const std::function<void()>& upload) { m_wnd.RunModalLoop(upload); }

    // Called by the engine on the worker thread.
    void OnStage(UploadStage stage) override;
    void OnBytesWritten(std::size_t written, std::size_t total) override;
    void OnFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) override;

    // Why the printer does not have the whole frame, when the engine said so;
    // read after RunUpload has returned.
    const std::string& NotTakenText() const { return m_notTaken; }

    // The line shown for a stage.
    static std::string StageText(UploadStage stage, const std::string& port);

private:
    ui::CProgressWnd m_wnd;
    std::string m_port;
    std::string m_notTaken;  // written on the worker, read after it was joined
};

}  // namespace kivo
