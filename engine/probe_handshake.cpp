// Before any frame: the probe asks the printer for its identity, and the
// handshake proves with five random challenge bytes that it belongs to the
// family this tool serves.
#include <cstring>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"

namespace kivo {
namespace {

// ESC = 1 (select the printer), GS I 1 (transmit the model id).
constexpr win::BYTE kProbeRequest[6] = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x01};
constexpr int kProbeBufferSize = 50;
constexpr int kAnswerBufferSize = 10;
constexpr win::BYTE kReplyEnd = 0x20;  // a present printer's reply ends with a space

// Pauses before reading, in milliseconds.
constexpr win::DWORD kParallelProbePause = 30;
constexpr win::DWORD kNetworkProbePause = 50;
constexpr win::DWORD kSerialHandshakePause = 50;
constexpr win::DWORD kParallelHandshakePause = 30;
constexpr win::DWORD kNetworkHandshakePause = 50;

bool EndsWithSpace(const win::BYTE* reply, int count) {
    return count >= 1 && reply[count - 1] == kReplyEnd;
}

}  // namespace

int CFWUploadCtrl::NextChallengeByte() {
    int value = 0;
    do {
        value = win::rand() % 127 + 1;
    } while (value == 1);
    return value;
}

void CFWUploadCtrl::BuildChallenge(win::BYTE (&msg)[9], win::BYTE (&expected)[5]) {
    msg[0] = 0x1C;
    msg[1] = 0x5E;
    msg[2] = 0x3F;
    for (int i = 0; i < 5; ++i) {
        msg[3 + i] = static_cast<win::BYTE>(NextChallengeByte());
    }
    msg[8] = 0x00;
    for (int i = 0; i < 5; ++i) {
        expected[i] = static_cast<win::BYTE>(msg[3 + i] ^ m_answerMask[static_cast<std::size_t>(i)]);
    }
}

bool CFWUploadCtrl::AnswerMatches(const win::BYTE (&answer)[10], const win::BYTE (&expected)[5]) {
    for (int i = 0; i < 5; ++i) {
        if (answer[i] != expected[i]) {
            return false;
        }
    }
    return true;
}

// --- Probes ------------------------------------------------------------------

int CFWUploadCtrl::ProbeSerial(win::HANDLE hPort) {
    win::BYTE buffer[kProbeBufferSize] = {};
    std::memcpy(buffer, kProbeRequest, sizeof kProbeRequest);
    if (!WriteSerial(hPort, buffer, sizeof kProbeRequest)) {
        return 0;
    }
    std::memset(buffer, 0, sizeof buffer);
    // No pause: the read's own time-outs wait for the reply.
    const int count = ReadSerial(hPort, buffer, kProbeBufferSize);
    return EndsWithSpace(buffer, count) ? 1 : 0;
}

int CFWUploadCtrl::ProbeParallel(win::HANDLE hPort, int nPortMode) {
    win::BYTE buffer[kProbeBufferSize] = {};
    std::memcpy(buffer, kProbeRequest, sizeof kProbeRequest);
    if (!WriteParallel(hPort, buffer, sizeof kProbeRequest, nPortMode)) {
        return 0;
    }
    std::memset(buffer, 0, sizeof buffer);
    win::Sleep(kParallelProbePause);
    const int count = ReadParallel(hPort, buffer, kProbeBufferSize, nPortMode);
    if (EndsWithSpace(buffer, count)) {
        return 1;
    }
    // With overlapped I/O only a failed write fails the probe.
    return nPortMode == 0 ? 1 : 0;
}

int CFWUploadCtrl::ProbeNetwork() {
    win::BYTE buffer[kProbeBufferSize] = {};
    std::memcpy(buffer, kProbeRequest, sizeof kProbeRequest);
    if (!WriteNetwork(buffer, sizeof kProbeRequest)) {
        return 0;
    }
    std::memset(buffer, 0, sizeof buffer);
    win::Sleep(kNetworkProbePause);
    const int count = ReadNetwork(buffer, kProbeBufferSize);  // does not wait
    return EndsWithSpace(buffer, count) ? 1 : 0;
}

// --- Handshakes --------------------------------------------------------------
// Without an answer mask no printer can be proved to be of the family, so the
// handshake fails before anything is written.

int CFWUploadCtrl::HandshakeSerial(win::HANDLE hPort) {
    if (!m_bHasAnswerMask) {
        return 0;
    }
    win::BYTE msg[9];
    win::BYTE expected[5];
    BuildChallenge(msg, expected);
    WriteSerial(hPort, msg, sizeof msg);  // a failed write shows as a missing answer
    win::Sleep(kSerialHandshakePause);
    win::BYTE answer[kAnswerBufferSize] = {};
    if (ReadSerial(hPort, answer, kAnswerBufferSize) <= 0) {
        return 0;
    }
    return AnswerMatches(answer, expected) ? 1 : 0;
}

int CFWUploadCtrl::HandshakeParallel(win::HANDLE hPort, int nPortMode) {
    if (!m_bHasAnswerMask) {
        return 0;
    }
    win::BYTE msg[9];
    win::BYTE expected[5];
    BuildChallenge(msg, expected);
    WriteParallel(hPort, msg, sizeof msg, nPortMode);
    win::Sleep(kParallelHandshakePause);
    win::BYTE answer[kAnswerBufferSize] = {};
    if (ReadParallel(hPort, answer, kAnswerBufferSize, nPortMode) <= 0) {
        return 0;
    }
    return AnswerMatches(answer, expected) ? 1 : 0;
}

int CFWUploadCtrl::HandshakeNetwork() {
    if (!m_bHasAnswerMask) {
        return 0;
    }
    win::BYTE msg[9];
    win::BYTE expected[5];
    BuildChallenge(msg, expected);
    WriteNetwork(msg, sizeof msg);
    win::Sleep(kNetworkHandshakePause);
    win::BYTE answer[kAnswerBufferSize] = {};
    if (ReadNetwork(answer, kAnswerBufferSize) <= 0) {
        return 0;
    }
    return AnswerMatches(answer, expected) ? 1 : 0;
}

}  // namespace kivo
