// The controller's socket: an asynchronous socket that tells a window when
// data have arrived.
#pragma once

#include "platform/async_socket.h"
#include "platform/win_types.h"

namespace kivo {

class CNotifySocket : public win::CAsyncSocket {
public:
    CNotifySocket() = default;
    ~CNotifySocket() override = default;

    void SetNotifyWindow(win::HWND hWnd) { m_hNotifyWnd = hWnd; }
    void OnReceive(int nErrorCode) override;

    win::HWND m_hNotifyWnd = nullptr;
};

}  // namespace kivo
