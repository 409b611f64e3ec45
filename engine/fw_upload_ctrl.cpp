#include "engine/fw_upload_ctrl.h"

#include "platform/api.h"

namespace kivo {

IMPLEMENT_DYNCREATE(CFWUploadCtrl, CObject)

CFWUploadCtrl::CFWUploadCtrl() : m_pSocket(std::make_unique<CNotifySocket>()) {}

CFWUploadCtrl::~CFWUploadCtrl() {
    ReleaseOverlappedEvents();
    FreeSetupApi();
}

void CFWUploadCtrl::ReleaseOverlappedEvents() {
    for (win::OVERLAPPED* ov : {&m_ovRead, &m_ovWrite}) {
        if (ov->hEvent != nullptr) {
            win::CloseHandle(ov->hEvent);
            ov->hEvent = nullptr;
        }
    }
}

void CFWUploadCtrl::PrepareOverlappedRecords() {
    // Each overlapped open gets new events; those of the previous open would
    // otherwise stay open for the life of the process, two per upload.
    ReleaseOverlappedEvents();
    m_ovRead.Offset = 0;
    m_ovRead.OffsetHigh = 0;
    m_ovRead.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    m_ovWrite.Offset = 0;
    m_ovWrite.OffsetHigh = 0;
    m_ovWrite.hEvent = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
}

}  // namespace kivo
