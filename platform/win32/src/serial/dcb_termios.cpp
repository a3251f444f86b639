/*
 * Turns a DCB into termios by clearing the bits the mapping owns before setting them anew, and
 * turns termios back by overwriting members on a copy of the last block. One rate table serves
 * both directions, searched by rate or by constant. validate_dcb has to pass first, because the
 * conversion itself rejects nothing: an unknown size becomes 8 bits and an unknown parity becomes
 * none.
 */
#include "serial/dcb_termios.h"

#include <array>
#include <utility>

namespace win32::serial {
namespace {

// The B0 row serves only the way back to a rate. standard_speed refuses 0 before it searches,
// since setting B0 on a terminal means hang up.
constexpr std::array<std::pair<DWORD, speed_t>, 31> kSpeeds{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
    {0, B0},
}};

tcflag_t size_flag(BYTE size) {
  switch (size) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

BYTE size_of_flag(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

}  // namespace

std::optional<speed_t> standard_speed(DWORD baud) {
  if (baud == 0)
    return std::nullopt;
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baud)
      return speed;
  }
  return std::nullopt;
}

DWORD rate_of_speed(speed_t speed) {
  for (const auto& [rate, constant] : kSpeeds) {
    if (constant == speed)
      return rate;
  }
  return 0;
}

DWORD validate_dcb(const DCB& dcb) {
  if (dcb.BaudRate == 0)
    return ERROR_INVALID_PARAMETER;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8)
    return ERROR_INVALID_PARAMETER;
  if (dcb.Parity > SPACEPARITY)
    return ERROR_INVALID_PARAMETER;
  if (dcb.StopBits > TWOSTOPBITS)
    return ERROR_INVALID_PARAMETER;
  if (dcb.ByteSize == 5 && dcb.StopBits == TWOSTOPBITS)
    return ERROR_INVALID_PARAMETER;
  if (dcb.ByteSize > 5 && dcb.StopBits == ONE5STOPBITS)
    return ERROR_INVALID_PARAMETER;
  // The field has two bits, so this rejects just the value 3. All four values of fRtsControl have
  // a meaning, which is why it has no such test.
  if (dcb.fDtrControl > DTR_CONTROL_HANDSHAKE)
    return ERROR_INVALID_PARAMETER;
  if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar)
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

TerminalSettings terminal_settings_from_dcb(const DCB& dcb, const termios& base,
                                            LineErrorMarks marks) {
  TerminalSettings s;
  s.tio = base;
  termios& t = s.tio;

  // IXANY goes too, so that only the XON character restarts stopped output.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IUCLC | IXON | IXOFF | IXANY | IMAXBEL | INPCK | PARMRK);
  // With PARMRK set and ISTRIP clear, a genuine 0xFF byte arrives doubled, so whoever reads a
  // marked terminal must undo that as well as decode the marks.
  if (marks == LineErrorMarks::kMarked)
    t.c_iflag |= INPCK | PARMRK;
  if (dcb.fOutX)
    t.c_iflag |= IXON;
  if (dcb.fInX)
    t.c_iflag |= IXOFF;

  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN |
                                      XCASE | NOFLSH | TOSTOP);

  // Without this, old bits would mix with new ones: going from odd to even parity would leave
  // PARODD set and stay odd.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  t.c_cflag |= CREAD | CLOCAL | size_flag(dcb.ByteSize);
  if (dcb.StopBits != ONESTOPBIT)
    t.c_cflag |= CSTOPB;
  switch (dcb.Parity) {
    case ODDPARITY:
      t.c_cflag |= PARENB | PARODD;
      break;
    case EVENPARITY:
      t.c_cflag |= PARENB;
      break;
    case MARKPARITY:
      // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear
      // for space.
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case SPACEPARITY:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (dcb.fOutxCtsFlow)
    t.c_cflag |= CRTSCTS;

  // A read is satisfied by one byte and no terminal timer runs; Win32 time-outs are not expressed
  // here.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);

  s.baud = dcb.BaudRate;
  // Input speed follows the output speed (an input speed of 0); a rate set earlier through
  // BOTHER must not linger in the input half.
  t.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
  // A rate with no constant, such as 12345, leaves the output speed of `base` in tio, and only
  // s.baud carries the request.
  if (auto speed = standard_speed(dcb.BaudRate)) {
    cfsetospeed(&t, *speed);
    t.c_ispeed = *speed;
  }
  s.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
  s.rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
  return s;
}

DCB dcb_from_terminal(const termios& tio, DWORD baud, const DCB& kept) {
  DCB d = kept;
  d.DCBlength = sizeof(DCB);
  // 0 stands for a rate that could not be named, as rate_of_speed returns it, so the kept rate
  // stays.
  if (baud != 0)
    d.BaudRate = baud;
  d.ByteSize = size_of_flag(tio.c_cflag);
  // PARENB is tested first because the other two parity bits mean nothing without it.
  if (!(tio.c_cflag & PARENB)) {
    d.Parity = NOPARITY;
  } else if (tio.c_cflag & CMSPAR) {
    d.Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  } else {
    d.Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  }
  if (!(tio.c_cflag & CSTOPB)) {
    d.StopBits = ONESTOPBIT;
  } else {
    // Needs ByteSize already set above: CSTOPB with five data bits reads back as 1.5, which keeps
    // the pair one that validate_dcb accepts.
    d.StopBits = d.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  }
  d.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
  // RTS cannot be reported as disabled while the terminal drives it for flow control. Other kept
  // values stay as they are.
  if (d.fOutxCtsFlow && d.fRtsControl == RTS_CONTROL_DISABLE)
    d.fRtsControl = RTS_CONTROL_HANDSHAKE;
  d.fOutX = (tio.c_iflag & IXON) ? 1 : 0;
  d.fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
  d.XonChar = static_cast<char>(tio.c_cc[VSTART]);
  d.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
  return d;
}

// Members not named here are zero. The block passes validate_dcb as it stands, and still does when
// XON/XOFF is switched on, since the two characters differ.
DCB default_dcb() {
  DCB d{};
  d.DCBlength = sizeof(DCB);
  d.BaudRate = CBR_9600;
  d.fBinary = 1;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.XonLim = 2048;
  d.XoffLim = 512;
  d.ByteSize = 8;
  d.Parity = NOPARITY;
  d.StopBits = ONESTOPBIT;
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  return d;
}

}  // namespace win32::serial
