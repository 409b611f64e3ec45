// Before any frame: the probe asks the printer for its identity, and the
// handshake proves with five random challenge bytes that it belongs to the
// family this tool serves.
#include <algorithm>
#include <cstring>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "protocol/pauses.h"
#include "protocol/probe.h"

namespace kivo {
namespace {

// The probe and the challenge are written whole.
constexpr win::DWORD kProbeLength = protocol::kProbeRequest.size();
constexpr win::DWORD kChallengeLength = protocol::kChallengeLength;

}  // namespace

int CFWUploadCtrl::NextChallengeByte() {
    int value = 0;
    do {
        value = win::rand() % 127 + 1;
    } while (value == 1);
    return value;
}

void CFWUploadCtrl::BuildChallenge(protocol::ChallengeMessage& msg,
                                   protocol::ChallengeBytes& expected) {
    protocol::ChallengeBytes bytes{};
    for (win::BYTE& byte : bytes) {
        byte = static_cast<win::BYTE>(NextChallengeByte());
    }
    msg = protocol::MakeChallenge(bytes);
    expected = protocol::AnswerTo(bytes.data(), m_answerMask);
}

bool CFWUploadCtrl::AnswerMatches(const win::BYTE (&answer)[protocol::kChallengeAnswerCapacity],
                                  const protocol::ChallengeBytes& expected) {
    return std::equal(expected.begin(), expected.end(), answer);
}

int CFWUploadCtrl::ProbeAnswered(bool answered) {
    if (!answered) {
        SetFailure(kFailProbeUnanswered);
    }
    return answered ? 1 : 0;
}

int CFWUploadCtrl::ChallengeAnswered(int count, const win::BYTE (&answer)[protocol::kChallengeAnswerCapacity],
                                     const protocol::ChallengeBytes& expected) {
    if (count <= 0) {
        SetFailure(kFailChallengeUnanswered);
        return 0;
    }
    if (!AnswerMatches(answer, expected)) {
        SetFailure(kFailChallengeWrong);
        return 0;
    }
    return 1;
}

// --- Probes ------------------------------------------------------------------

int CFWUploadCtrl::ProbeSerial(win::HANDLE hPort) {
    win::BYTE buffer[protocol::kProbeReplyCapacity] = {};
    std::memcpy(buffer, protocol::kProbeRequest.data(), kProbeLength);
    if (!WriteSerial(hPort, buffer, kProbeLength)) {
        SetFailure(kFailProbeNotSent);
        return 0;
    }
    std::memset(buffer, 0, sizeof buffer);
    // No pause: the read's own time-outs wait for the reply.
    const int count = ReadSerial(hPort, buffer, protocol::kProbeReplyCapacity);
    return ProbeAnswered(protocol::ReplyShowsPrinter(buffer, count));
}

int CFWUploadCtrl::ProbeParallel(win::HANDLE hPort, int nPortMode) {
    win::BYTE buffer[protocol::kProbeReplyCapacity] = {};
    std::memcpy(buffer, protocol::kProbeRequest.data(), kProbeLength);
    if (!WriteParallel(hPort, buffer, kProbeLength, nPortMode)) {
        SetFailure(kFailProbeNotSent);
        return 0;
    }
    std::memset(buffer, 0, sizeof buffer);
    win::Sleep(protocol::kParallelProbePauseMs);
    const int count = ReadParallel(hPort, buffer, protocol::kProbeReplyCapacity, nPortMode);
    if (protocol::ReplyShowsPrinter(buffer, count)) {
        return 1;
    }
    // With overlapped I/O only a failed write fails the probe.
    return ProbeAnswered(nPortMode == 0);
}

int CFWUploadCtrl::ProbeNetwork() {
    win::BYTE buffer[protocol::kProbeReplyCapacity] = {};
    std::memcpy(buffer, protocol::kProbeRequest.data(), kProbeLength);
    if (!WriteNetwork(buffer, kProbeLength)) {
        // The connection never served: refused, unreachable, or not up in time.
        SetFailure(ConnectionFailure());
        return 0;
    }
    std::memset(buffer, 0, sizeof buffer);
    win::Sleep(protocol::kNetworkProbePauseMs);
    const int count = ReadNetwork(buffer, protocol::kProbeReplyCapacity);  // does not wait
    return ProbeAnswered(protocol::ReplyShowsPrinter(buffer, count));
}

// --- Handshakes --------------------------------------------------------------
// Without an answer mask no printer can be proved to be of the family, so the
// handshake fails before anything is written.

int CFWUploadCtrl::HandshakeSerial(win::HANDLE hPort) {
    if (!m_bHasAnswerMask) {
        SetFailure(kFailNoAnswerMask);
        return 0;
    }
    protocol::ChallengeMessage msg;
    protocol::ChallengeBytes expected;
    BuildChallenge(msg, expected);
    WriteSerial(hPort, msg.data(), kChallengeLength);  // a failed write shows as a missing answer
    win::Sleep(protocol::kSerialHandshakePauseMs);
    win::BYTE answer[protocol::kChallengeAnswerCapacity] = {};
    return ChallengeAnswered(ReadSerial(hPort, answer, protocol::kChallengeAnswerCapacity), answer, expected);
}

int CFWUploadCtrl::HandshakeParallel(win::HANDLE hPort, int nPortMode) {
    if (!m_bHasAnswerMask) {
        SetFailure(kFailNoAnswerMask);
        return 0;
    }
    protocol::ChallengeMessage msg;
    protocol::ChallengeBytes expected;
    BuildChallenge(msg, expected);
    WriteParallel(hPort, msg.data(), kChallengeLength, nPortMode);
    win::Sleep(protocol::kParallelHandshakePauseMs);
    win::BYTE answer[protocol::kChallengeAnswerCapacity] = {};
    return ChallengeAnswered(ReadParallel(hPort, answer, protocol::kChallengeAnswerCapacity, nPortMode),
                             answer, expected);
}

int CFWUploadCtrl::HandshakeNetwork() {
    if (!m_bHasAnswerMask) {
        SetFailure(kFailNoAnswerMask);
        return 0;
    }
    protocol::ChallengeMessage msg;
    protocol::ChallengeBytes expected;
    BuildChallenge(msg, expected);
    WriteNetwork(msg.data(), kChallengeLength);
    win::Sleep(protocol::kNetworkHandshakePauseMs);
    win::BYTE answer[protocol::kChallengeAnswerCapacity] = {};
    return ChallengeAnswered(ReadNetwork(answer, protocol::kChallengeAnswerCapacity), answer, expected);
}

}  // namespace kivo
