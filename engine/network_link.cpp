// The network link: TCP to the printer's port 9100 through the controller's
// current socket. Writes repeat a refused first attempt while the connection
// comes up; reads never wait.
#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "protocol/pauses.h"

namespace kivo {
namespace {

// Pauses before the second attempt and between the later ones; attempts in all.
constexpr win::DWORD kFirstRetryPauseMs = 200;
constexpr win::DWORD kRetryPauseMs = 100;
constexpr int kLaterAttempts = 11;

// How often the printer's progress is looked at while it may still take the
// last bytes of the frame (protocol::kDeliveryWaitMs).
constexpr win::DWORD kDeliveryPollMs = 100;

// A send result counts as refused when it is SOCKET_ERROR; compared as
// unsigned numbers that is any result greater than the bytes offered.
bool Refused(int result, unsigned int offered) {
    return static_cast<unsigned int>(result) > offered;
}

}  // namespace

void CFWUploadCtrl::NoteSocketError(int error) {
    // "Would block" and "not connected" only say that the connection is
    // still coming up (or, once it failed, that it is not there).
    if (m_nLastSocketError == 0 && error != 0 && error != win::WSAEWOULDBLOCK &&
        error != win::WSAENOTCONN) {
        m_nLastSocketError = error;
    }
}

UploadFailure CFWUploadCtrl::ConnectionFailure() const {
    switch (m_nLastSocketError) {
    case 0:
    case win::WSAETIMEDOUT: return kFailNoConnection;
    case win::WSAECONNREFUSED: return kFailConnectionRefused;
    case win::WSAENETUNREACH:
    case win::WSAEHOSTUNREACH: return kFailUnreachable;
    default: return kFailProbeNotSent;
    }
}

int CFWUploadCtrl::WriteNetwork(const win::BYTE* pBuffer, unsigned int nBytes) {
    const int length = static_cast<int>(nBytes);
    int result = m_pSocket->Send(pBuffer, length, 0);
    if (Refused(result, nBytes)) {
        NoteSocketError(win::CAsyncSocket::GetLastError());
        win::Sleep(kFirstRetryPauseMs);
        result = m_pSocket->Send(pBuffer, length, 0);
        for (int attempt = 0; Refused(result, nBytes); ++attempt) {
            NoteSocketError(win::CAsyncSocket::GetLastError());
            if (attempt == kLaterAttempts) {
                return 0;
            }
            win::Sleep(kRetryPauseMs);
            result = m_pSocket->Send(pBuffer, length, 0);
        }
    }
    // The rest of a block taken only in part goes at once, each byte once.
    unsigned int taken = static_cast<unsigned int>(result);
    while (taken < nBytes) {
        const unsigned int rest = nBytes - taken;
        result = m_pSocket->Send(pBuffer + taken, static_cast<int>(rest), 0);
        if (Refused(result, rest)) {
            return 0;
        }
        taken += static_cast<unsigned int>(result);
    }
    return 1;
}

int CFWUploadCtrl::ConfirmNetwork(std::size_t nFrameBytes) {
    ReportStage(UploadStage::Delivery);
    const win::DWORD start = win::GetTickCount();
    for (;;) {
        win::DWORD backlog = 0;
        if (!m_pSocket->GetSendBacklog(backlog)) {
            // Reset (or failed otherwise): whatever the printer had not
            // acknowledged is lost, and what it had may be too.
            SetFailure(kFailFrameNotTaken);
            if (m_pProgress != nullptr) {
                m_pProgress->OnFrameNotTaken(backlog, nFrameBytes, true);
            }
            return 0;
        }
        if (backlog == 0) {
            return 1;
        }
        if (win::GetTickCount() - start >= protocol::kDeliveryWaitMs) {
            SetFailure(kFailFrameNotTaken);
            if (m_pProgress != nullptr) {
                m_pProgress->OnFrameNotTaken(backlog, nFrameBytes, false);
            }
            return 0;
        }
        win::Sleep(kDeliveryPollMs);
    }
}

int CFWUploadCtrl::ReadNetwork(win::BYTE* pBuffer, int nCapacity) {
    return m_pSocket->Receive(pBuffer, nCapacity, 0);
}

}  // namespace kivo
