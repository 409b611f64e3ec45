/*
 * Turns the engine's upload callbacks into the text and bar of a small progress window. The window
 * opens with the object, showing the first stage, and closes with it. In between, stages and byte
 * counts arrive on the worker thread and are posted to the window. A report of an incomplete frame
 * is not displayed here but kept as text, to be read once the run has ended.
 */
#include "frontend/upload_progress_wnd.h"

#include "core/delivery_text.h"

#include <utility>

namespace kivo {

CUploadProgressWnd::CUploadProgressWnd(ui::CWnd* pParentWnd, const ui::CString& caption, std::string port)
    : m_port(std::move(port)) {
    m_wnd.Create(pParentWnd, caption);
    // Set directly, as no worker runs yet; the callbacks below must post instead. The parameter
    // port has been moved from by now, hence m_port.
    m_wnd.SetText(StageText(UploadStage::Open, m_port));
    m_wnd.SetProgress(0, 0);
}

CUploadProgressWnd::~CUploadProgressWnd() { m_wnd.DestroyWindow(); }

std::string CUploadProgressWnd::StageText(UploadStage stage, const std::string& port) {
    switch (stage) {
        case UploadStage::Open: return "Opening " + port + "...";
        case UploadStage::Probe: return "Looking for the printer...";
        case UploadStage::Handshake: return "Checking that the printer is of this family...";
        case UploadStage::Transfer: return "Sending the file...";
        case UploadStage::Acknowledgement: return "Waiting for the printer to confirm the file...";
        case UploadStage::SettlePause: return "The printer is writing its flash memory...";
        case UploadStage::Delivery: return "Waiting for the printer to take the last bytes...";
        case UploadStage::Close: return "Closing " + port + "...";
    }
    // Reached only by a value outside the cases above.
    return {};
}

void CUploadProgressWnd::OnStage(UploadStage stage) { m_wnd.PostText(StageText(stage, m_port)); }

void CUploadProgressWnd::OnBytesWritten(std::size_t written, std::size_t total) {
    m_wnd.PostProgress(written, total);
}

void CUploadProgressWnd::OnFrameNotTaken(std::size_t notTaken, std::size_t total,
                                         bool connectionFailed) {
    m_notTaken = DescribeFrameNotTaken(notTaken, total, connectionFailed);
}

}  // namespace kivo
