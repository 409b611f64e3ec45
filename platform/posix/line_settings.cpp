// A terminal's line settings as the serial link sets them with a DCB: speed,
// frame, flow control and modem lines, turned into termios and back. Kept
// apart from the rest of the terminal code because this is the one place
// where the printer's line is described, and where Linux lacks some of what
// the DCB can ask for:
//  - Only the standard termios speeds (no 14400, 56000, 128000, 256000:
//    ERROR_INVALID_PARAMETER); no 1.5 stop bits; DSR output flow control
//    (fOutxDsrFlow) is done before each write (comm_flow.h), not by the
//    driver; fDsrSensitivity is ignored; DTR handshake is not available (DTR
//    is raised instead); RTS handshake is the kernel's own when CTS flow
//    control (CRTSCTS) is on and otherwise RTS is raised; RTS toggle raises
//    RTS. fNull, fErrorChar, fAbortOnError, fTXContinueOnXoff, XonLim/XoffLim
//    have no Linux counterpart and are ignored. Pseudo-terminals drop parity
//    (PARENB) silently and have no modem lines (reported as raised).
//  - GetCommState/SetCommState on a device that is no terminal (lp, usblp)
//    fail with ERROR_NOT_SUPPORTED.
#include "platform/posix/posix_backend.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/posix/errno_map.h"
#include "platform/posix/terminal.h"

namespace win::posix {
namespace {

struct Speed {
    DWORD rate;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};

bool SpeedCode(DWORD rate, speed_t& code) {
    for (const Speed& s : kSpeeds) {
        if (s.rate == rate) {
            code = s.code;
            return true;
        }
    }
    return false;
}

DWORD SpeedRate(speed_t code) {
    for (const Speed& s : kSpeeds) {
        if (s.code == code) {
            return s.rate;
        }
    }
    return 0;
}

}  // namespace

BOOL PosixBackend::GetCommState(HANDLE hFile, DCB* lpDCB) {
    FileObject* file = FindCommDevice(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    if (lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (file->kind != DeviceKind::Terminal) {
        SetLastError(ERROR_NOT_SUPPORTED);  // lp, usblp: no line settings
        return FALSE;
    }
    const int fd = file->fd.Get();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    int lines = 0;
    int lines_error = 0;
    if (!ModemLines(fd, lines, lines_error)) {
        if (!IsUnsupported(lines_error)) {
            SetLastError(ErrorFromErrno(lines_error));
            return FALSE;
        }
        lines = TIOCM_DTR | TIOCM_RTS;  // no modem lines: always on
    }

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = SpeedRate(::cfgetospeed(&t));
    dcb.fBinary = 1;
    dcb.fParity = (t.c_iflag & INPCK) != 0;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    dcb.fOutxDsrFlow = file->dsr_flow ? 1 : 0;
    dcb.fDtrControl = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = (t.c_iflag & IXON) != 0;
    dcb.fInX = (t.c_iflag & IXOFF) != 0;
    dcb.fRtsControl = (lines & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        dcb.Parity = (t.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb.Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb.StopBits = (t.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    *lpDCB = dcb;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PosixBackend::SetCommState(HANDLE hFile, DCB* lpDCB) {
    FileObject* file = FindCommDevice(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    if (lpDCB == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (file->kind != DeviceKind::Terminal) {
        SetLastError(ERROR_NOT_SUPPORTED);  // lp, usblp: no line settings
        return FALSE;
    }
    const DCB& dcb = *lpDCB;
    speed_t speed = B0;
    const bool valid =
        dcb.DCBlength == sizeof(DCB) && SpeedCode(dcb.BaudRate, speed) && dcb.ByteSize >= 5 &&
        dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
        (dcb.StopBits == ONESTOPBIT || dcb.StopBits == TWOSTOPBITS) &&  // no 1.5 stop bits here
        !((dcb.fOutX != 0 || dcb.fInX != 0) && dcb.XonChar == dcb.XoffChar);
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    const int fd = file->fd.Get();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    ApplyRawMode(t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB | PARODD); break;
    case EVENPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB); break;
    case MARKPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB | PARODD | CMSPAR); break;
    case SPACEPARITY: t.c_cflag |= static_cast<tcflag_t>(PARENB | CMSPAR); break;
    default: break;
    }
    if (dcb.StopBits == TWOSTOPBITS) {
        t.c_cflag |= static_cast<tcflag_t>(CSTOPB);
    }
    if (dcb.fOutxCtsFlow != 0) {
        t.c_cflag |= static_cast<tcflag_t>(CRTSCTS);
    }
    // fDsrSensitivity: Linux has no input gating by DSR; it is left aside.
    // fOutxDsrFlow is done before each write instead (below).
    if (dcb.fOutX != 0) {
        t.c_iflag |= static_cast<tcflag_t>(IXON);
    }
    if (dcb.fInX != 0) {
        t.c_iflag |= static_cast<tcflag_t>(IXOFF);
    }
    if (dcb.fParity != 0) {
        t.c_iflag |= static_cast<tcflag_t>(INPCK);
    }
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    if (SetAttributes(fd, t) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }

    // The line clock runs from now on at the line's speed and frame, and
    // DSR output flow control is done before each write (DriveWrite).
    file->line_clock.SetLine(dcb.BaudRate, dcb.ByteSize, dcb.Parity != NOPARITY,
                             dcb.StopBits == TWOSTOPBITS ? 2 : 1);
    file->dsr_flow = dcb.fOutxDsrFlow != 0;

    // DTR handshake does not exist here (DTR is raised); RTS handshake is
    // the kernel's own under CRTSCTS and raises RTS otherwise; RTS toggle
    // raises RTS.
    int line_error = 0;
    if (!SetModemLine(fd, TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE, line_error) ||
        !SetModemLine(fd, TIOCM_RTS, dcb.fRtsControl != RTS_CONTROL_DISABLE, line_error)) {
        SetLastError(ErrorFromErrno(line_error));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace win::posix
