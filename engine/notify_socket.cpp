#include "engine/notify_socket.h"

#include "platform/api.h"

namespace kivo {

// The message a socket sends to its window when data have arrived.
inline constexpr win::UINT kSocketDataMessage = win::WM_USER + 2;

void CNotifySocket::OnReceive(int /*nErrorCode*/) {
    // Delivered synchronously. No window of this program handles it, and the
    // controller hands over no window; the link's reads never depend on it.
    win::SendMessageA(m_hNotifyWnd, kSocketDataMessage, 0, 0);
}

}  // namespace kivo
