#include "engine/notify_socket.h"

namespace kivo {

void CNotifySocket::OnReceive(int /*nErrorCode*/) {
    // No window of this program handles the notification, and the controller
    // hands over no window; the link's reads never depend on it.
}

}  // namespace kivo
