// The asynchronous socket class that the network link is written against.
// For now it only holds the socket's place in the controller: it has no
// connection, and every transfer on it fails. The network link fills it in.
#pragma once

#include "platform/win_types.h"

namespace win {

using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

class CAsyncSocket {
public:
    CAsyncSocket() = default;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket() { Close(); }

    virtual void Close() { m_hSocket = INVALID_SOCKET; }
    virtual int Receive(void* /*lpBuf*/, int /*nBufLen*/, int /*nFlags*/ = 0) { return SOCKET_ERROR; }
    virtual int Send(const void* /*lpBuf*/, int /*nBufLen*/, int /*nFlags*/ = 0) { return SOCKET_ERROR; }

    // Called when data have arrived.
    virtual void OnReceive(int /*nErrorCode*/) {}

    SOCKET m_hSocket = INVALID_SOCKET;
};

}  // namespace win
