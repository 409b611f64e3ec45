#include "platform/async_socket.h"

#include "platform/api.h"

namespace win {

CAsyncSocket::~CAsyncSocket() {
    if (m_hSocket != INVALID_SOCKET) {
        CurrentBackend().closesocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCSTR lpszSocketAddress) {
    Backend& b = CurrentBackend();
    if (m_hSocket != INVALID_SOCKET) {
        b.SetLastError(static_cast<DWORD>(WSAEINVAL));
        return FALSE;
    }
    const SOCKET s = b.socket(AF_INET, nSocketType, 0);
    if (s == INVALID_SOCKET) {
        return FALSE;
    }
    m_hSocket = s;
    if (b.WSAAsyncSelect(s, nullptr, WM_USER, lEvent) == SOCKET_ERROR) {
        const DWORD error = b.GetLastError();
        Close();
        b.SetLastError(error);
        return FALSE;
    }
    SOCKADDR_IN local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(nSocketPort));
    local.sin_addr = INADDR_ANY;
    if (lpszSocketAddress != nullptr) {
        local.sin_addr = inet_addr(lpszSocketAddress);
        if (local.sin_addr == INADDR_NONE) {
            Close();
            b.SetLastError(static_cast<DWORD>(WSAEINVAL));
            return FALSE;
        }
    }
    if (b.bind(s, &local, static_cast<int>(sizeof local)) == SOCKET_ERROR) {
        const DWORD error = b.GetLastError();
        Close();
        b.SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(LPCSTR lpszHostAddress, UINT nHostPort) {
    Backend& b = CurrentBackend();
    SOCKADDR_IN remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(nHostPort));
    remote.sin_addr = inet_addr(lpszHostAddress);
    if (remote.sin_addr == INADDR_NONE) {
        // Only dotted IPv4 addresses: no name is looked up.
        b.SetLastError(static_cast<DWORD>(WSAEINVAL));
        return FALSE;
    }
    return b.connect(m_hSocket, &remote, static_cast<int>(sizeof remote)) != SOCKET_ERROR;
}

void CAsyncSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) {
        CurrentBackend().closesocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
    return CurrentBackend().recv(m_hSocket, static_cast<char*>(lpBuf), nBufLen, nFlags);
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
    return CurrentBackend().send(m_hSocket, static_cast<const char*>(lpBuf), nBufLen, nFlags);
}

BOOL CAsyncSocket::GetSendBacklog(DWORD& nUnacknowledged) {
    nUnacknowledged = 0;
    return CurrentBackend().GetSendBacklog(m_hSocket, &nUnacknowledged) != SOCKET_ERROR;
}

void CAsyncSocket::OnReceive(int /*nErrorCode*/) {}

int CAsyncSocket::GetLastError() {
    return WSAGetLastError();
}

}  // namespace win
