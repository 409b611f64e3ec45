// The asynchronous socket class that the network link is written against: a
// non-blocking socket whose calls return at once. Create makes and binds it,
// Connect only starts the connection, Send hands over what the socket takes
// now, Receive takes what has arrived. Errors are in GetLastError.
#pragma once

#include "platform/win_types.h"
#include "platform/winsock.h"

namespace win {

class CAsyncSocket {
public:
    CAsyncSocket() = default;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    // A socket of the type on the local port (0: any) and local address
    // (null: any), non-blocking, with the notifications of lEvent.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM,
                long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCSTR lpszSocketAddress = nullptr);
    // Starts connecting to a dotted IPv4 address. On a non-blocking socket
    // this returns FALSE with WSAEWOULDBLOCK while the connection comes up.
    BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort);

    virtual void Close();
    virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);

    // Bytes sent that the peer has not acknowledged yet; FALSE (and the
    // error in GetLastError) once the connection has failed, with the bytes
    // still reported.
    BOOL GetSendBacklog(DWORD& nUnacknowledged);

    // Called by the message loop when data have arrived.
    virtual void OnReceive(int nErrorCode);

    static int GetLastError();

    SOCKET m_hSocket = INVALID_SOCKET;
};

}  // namespace win
