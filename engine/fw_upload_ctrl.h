// The upload engine's one object. It holds what the links need from one upload
// to the next; every link and protocol operation is one of its members.
#pragma once

#include <memory>

#include "engine/notify_socket.h"
#include "engine/upload_types.h"
#include "platform/object.h"
#include "platform/win_types.h"

namespace kivo {

class CFWUploadCtrl : public CObject {
    DECLARE_DYNCREATE(CFWUploadCtrl)

public:
    CFWUploadCtrl();
    ~CFWUploadCtrl() override;

    // The window each new socket notifies; nothing sets it, so it stays empty.
    win::HWND m_hNotifyWnd = nullptr;
    // Overlapped records of the parallel and USB reads and writes.
    win::OVERLAPPED m_ovRead{};
    win::OVERLAPPED m_ovWrite{};
    // The SetupAPI module while a USB upload holds it.
    win::HMODULE m_hSetupApi = nullptr;
    // The current socket, owned; every network upload replaces it.
    std::unique_ptr<CNotifySocket> m_pSocket;
};

}  // namespace kivo
