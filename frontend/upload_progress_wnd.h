// The progress window of one download: the engine's stages and the bytes of
// the frame written, shown in a small window owned by the main window while
// the upload runs on the window's thread.
#pragma once

#include <cstddef>
#include <string>

#include "engine/upload_progress.h"
#include "frontend/framework/afxwin.h"

namespace kivo {

class CUploadProgressWnd : public UploadProgressObserver {
public:
    // Opens the window at once; `port` names the link in the first stage.
    CUploadProgressWnd(fw::CWnd* pParentWnd, const fw::CString& caption, std::string port);
    // Closes the window (also on early returns).
    ~CUploadProgressWnd() override;
    CUploadProgressWnd(const CUploadProgressWnd&) = delete;
    CUploadProgressWnd& operator=(const CUploadProgressWnd&) = delete;

    void OnStage(UploadStage stage) override;
    void OnBytesWritten(std::size_t written, std::size_t total) override;

    // The line shown for a stage.
    static std::string StageText(UploadStage stage, const std::string& port);

private:
    fw::CProgressWnd m_wnd;
    std::string m_port;
};

}  // namespace kivo
