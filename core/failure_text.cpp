/*
 * Turns the reason an upload failed into text: UploadFailureToken gives a fixed word for scripts,
 * DescribeUploadFailure a phrase for people. Both are switches over the same reasons and keep no
 * state, so neither depends on the other having run. A new reason needs a case in both, or it
 * falls to the default and is reported as a failed transfer. The phrases build on the port as the
 * operator knows it, and SocketErrorText adds the cause when the probe could not be sent.
 */
#include "core/failure_text.h"

#include "platform/winsock.h"
#include "protocol/links.h"

namespace kivo {
namespace {

// An error without words of its own keeps its number, so 10050 becomes "socket error 10050" and
// can still be looked up.
std::string SocketErrorText(int error) {
    switch (error) {
    case win::WSAECONNRESET: return "the connection was reset";
    case win::WSAECONNABORTED: return "the connection was aborted";
    case win::WSAESHUTDOWN: return "the connection was closed";
    case win::WSAEADDRNOTAVAIL: return "not a usable address";
    case win::WSAEINVAL: return "not an address";
    case win::WSAEACCES: return "access denied";
    default: return "socket error " + std::to_string(error);
    }
}

}  // namespace

// The words are string literals: the caller may keep the pointer and frees nothing. Scripts
// compare them, so rewording one breaks those scripts.
const char* UploadFailureToken(UploadFailure failure) {
    switch (failure) {
    case kFailNone: return "ok";
    case kFailPortOpen: return "port-open-failed";
    case kFailSettingsRefused: return "settings-refused";
    case kFailConnectionRefused: return "connection-refused";
    case kFailUnreachable: return "unreachable";
    case kFailNoConnection: return "no-connection";
    case kFailProbeNotSent: return "probe-not-sent";
    case kFailProbeUnanswered: return "no-probe-answer";
    case kFailNoAnswerMask: return "no-answer-mask";
    case kFailChallengeUnanswered: return "no-challenge-answer";
    case kFailChallengeWrong: return "wrong-challenge-answer";
    case kFailFrameNotBuilt: return "frame-not-built";
    case kFailTransfer: return "transfer-failed";
    case kFailFrameRefused: return "frame-refused";
    case kFailFrameNotTaken: return "frame-not-taken";
    // A value outside the list shares the word of kFailTransfer, so the result is never null.
    default: return "transfer-failed";
    }
}

std::string DescribeUploadFailure(UploadFailure failure, const std::string& where, FrameLink link,
                                  const std::string& settingsFile, int socketError) {
    // On the network the address alone does not say which service was tried, so the TCP port
    // number is joined to it. On the other links `where` stays as given, for instance "COM3".
    const std::string port = link == FrameLink::Network
                                 ? where + " port " + std::to_string(protocol::kPrinterTcpPort)
                                 : where;
    const std::string printer = "the printer on " + port;
    switch (failure) {
    case kFailNone: return "the upload succeeded";
    case kFailPortOpen: return port + " could not be opened";
    case kFailSettingsRefused: return port + " refused its line settings";
    case kFailConnectionRefused:
        return "the connection to " + port +
               " was refused: nothing takes print jobs there (a wrong address, or the printer's "
               "network printing is off)";
    case kFailUnreachable:
        return port + " cannot be reached: this computer has no route to that address (check the "
                      "address and the network)";
    case kFailNoConnection:
        return "no connection to " + port +
               ": nothing answered at that address (check the address, and that the printer is on "
               "and on the network)";
    case kFailProbeNotSent:
        // Zero stands for no known socket error; the phrase then ends after the port.
        return "the probe could not be sent on " + port +
               (socketError != 0 ? ": " + SocketErrorText(socketError) : std::string());
    case kFailProbeUnanswered:
        return "nothing answered the probe on " + port +
               ": no printer of this family is there, or it is off or busy";
    // The cause lies in the settings, so the phrase names no port.
    case kFailNoAnswerMask: return "no answer mask in the settings: no printer can pass the handshake";
    case kFailChallengeUnanswered:
        // A parallel port passes the probe once it is written: the printer
        // need not answer it, so only the challenge shows whether one is there.
        if (link == FrameLink::Parallel) {
            return "nothing answered the challenge on " + port +
                   " (a parallel port takes the probe without an answer): no printer of this family "
                   "is there, or it is off or busy, or it cannot answer through this port";
        }
        return printer + " answered the probe but not the challenge";
    // The probe was answered, so the port and the cable work and the advice points at the
    // settings. Without a file name, general words fill the end of the sentence.
    case kFailChallengeWrong:
        return printer +
               " answered the probe, but its answer to the challenge is wrong: the answer mask of "
               "the settings is not the one this printer uses; check [service] answer-mask in " +
               (settingsFile.empty() ? std::string("the settings file") : settingsFile);
    case kFailFrameNotBuilt: return "the file could not be read into a frame; nothing was sent";
    case kFailFrameRefused: return printer + " did not accept the frame";
    // These reasons share one phrase, although UploadFailureToken keeps "frame-not-taken" apart
    // from "transfer-failed".
    case kFailFrameNotTaken:
    case kFailTransfer:
    default: return "the frame could not be transmitted on " + port;
    }
}

}  // namespace kivo
