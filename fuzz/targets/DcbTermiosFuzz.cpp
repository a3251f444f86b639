// The DCB-to-termios mapping fed arbitrary control blocks over arbitrary starting termios.
// The oracle is the documentation, not the mapping: which blocks SetCommState accepts is decided
// from the DCB and SetCommState rules below, and where the line settings land from what termios
// documents for each. Properties of every accepted block: the terminal ends up raw in the ways
// the port depends on, the line settings land where they belong, what GetCommState would report
// back is itself a block SetCommState accepts, and applying that report again changes nothing.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "serial/dcb_termios.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace fuzz {

namespace {

// The DCB's bit fields fill the 32-bit word that follows BaudRate in the documented layout.
constexpr std::size_t flag_word_offset = offsetof(DCB, BaudRate) + sizeof(DWORD);

constexpr std::array<DWORD, 8> common_rates = {110, 2400, 9600, 19200, 57600, 115200, 256000, 0};

DCB dcb_from(FuzzInput& in) {
  DCB dcb{};
  if (in.byte() & 1) {
    // Any bit pattern at all.
    const std::string raw = in.bytes(sizeof(DCB));
    std::memcpy(&dcb, raw.data(), raw.size());
    return dcb;
  }
  // A block built field by field, so that most of them pass validation.
  dcb = win32::serial::default_dcb();
  dcb.BaudRate = (in.byte() & 1) ? common_rates[in.below(common_rates.size())] : in.word32();
  dcb.ByteSize = static_cast<BYTE>(4 + in.below(6));
  dcb.Parity = static_cast<BYTE>(in.below(6));
  dcb.StopBits = static_cast<BYTE>(in.below(4));
  const DWORD flags = in.word32();
  std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + flag_word_offset, &flags, sizeof flags);
  dcb.XonChar = static_cast<char>(in.byte());
  dcb.XoffChar = static_cast<char>(in.byte());
  dcb.XonLim = static_cast<WORD>(in.word32());
  dcb.XoffLim = static_cast<WORD>(in.word32());
  return dcb;
}

bool same_terminal(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// What the DCB and SetCommState documentation allow: 5 to 8 data bits; parity NOPARITY (0) to
// SPACEPARITY (4); stop bits ONESTOPBIT (0), ONE5STOPBITS (1) or TWOSTOPBITS (2), but neither 5
// data bits with 2 stop bits nor 6, 7 or 8 with 1.5; fDtrControl DISABLE, ENABLE or HANDSHAKE
// (0 to 2; every fRtsControl value of its two bits is named); a baud rate, which 0 is not; and
// XonChar unlike XoffChar. The layer holds the last rule only while XON/XOFF is on
// (dcb_termios.h): a zeroed block with software flow control off is taken.
bool documented_valid(const DCB& dcb) {
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > 4 || dcb.StopBits > 2)
    return false;
  if (dcb.ByteSize == 5 && dcb.StopBits == 2)
    return false;
  if (dcb.ByteSize != 5 && dcb.StopBits == 1)
    return false;
  if (dcb.fDtrControl > 2 || dcb.BaudRate == 0)
    return false;
  const bool software_flow = dcb.fOutX != 0 || dcb.fInX != 0;
  return !(software_flow && dcb.XonChar == dcb.XoffChar);
}

// termios(3): CSIZE holds one of CS5, CS6, CS7 and CS8, the character size in bits.
tcflag_t documented_size(BYTE byte_size) {
  constexpr std::array<tcflag_t, 4> sizes = {CS5, CS6, CS7, CS8};
  return sizes.at(static_cast<std::size_t>(byte_size - 5));
}

// termios(3): PARENB enables parity, PARODD makes it odd, and CMSPAR makes it a stick parity,
// mark with PARODD and space without.
tcflag_t documented_parity(BYTE parity) {
  constexpr std::array<tcflag_t, 5> flags = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                             PARENB | CMSPAR};
  return flags.at(parity);
}

}  // namespace

void dcb_termios(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const DCB dcb = dcb_from(in);
  termios base{};
  const std::string raw_base = in.bytes(sizeof(termios));
  std::memcpy(&base, raw_base.data(), raw_base.size());

  const bool accepted = win32::serial::validate_dcb(dcb) == ERROR_SUCCESS;
  FUZZ_CHECK(accepted == documented_valid(dcb));
  if (!accepted) {
    return;
  }
  const win32::serial::TerminalSettings set = win32::serial::terminal_settings_from_dcb(dcb, base);
  const termios& t = set.tio;
  FUZZ_CHECK((t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0);
  FUZZ_CHECK((t.c_oflag & OPOST) == 0);
  FUZZ_CHECK((t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD));
  FUZZ_CHECK((t.c_iflag & (INPCK | PARMRK)) == (INPCK | PARMRK));
  FUZZ_CHECK((t.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP | ICRNL | INLCR | IGNCR)) == 0);
  FUZZ_CHECK((t.c_cflag & CSIZE) == documented_size(dcb.ByteSize));
  FUZZ_CHECK(((t.c_cflag & CSTOPB) != 0) == (dcb.StopBits != ONESTOPBIT));
  FUZZ_CHECK((t.c_cflag & (PARENB | PARODD | CMSPAR)) == documented_parity(dcb.Parity));
  FUZZ_CHECK(((t.c_cflag & CRTSCTS) != 0) == (dcb.fOutxCtsFlow != 0));
  FUZZ_CHECK(((t.c_iflag & IXON) != 0) == (dcb.fOutX != 0));
  FUZZ_CHECK(((t.c_iflag & IXOFF) != 0) == (dcb.fInX != 0));
  FUZZ_CHECK(set.baud == dcb.BaudRate);

  const DCB back = win32::serial::dcb_from_terminal(t, set.baud, dcb);
  FUZZ_CHECK(win32::serial::validate_dcb(back) == ERROR_SUCCESS);
  FUZZ_CHECK(back.BaudRate == dcb.BaudRate && back.ByteSize == dcb.ByteSize &&
             back.Parity == dcb.Parity && back.StopBits == dcb.StopBits);
  FUZZ_CHECK(back.fOutX == dcb.fOutX && back.fInX == dcb.fInX);
  if (dcb.fOutX != 0 || dcb.fInX != 0) {
    FUZZ_CHECK(back.XonChar == dcb.XonChar && back.XoffChar == dcb.XoffChar);
  }
  const win32::serial::TerminalSettings again = win32::serial::terminal_settings_from_dcb(back, t);
  FUZZ_CHECK(same_terminal(again.tio, t));
  FUZZ_CHECK(again.baud == set.baud && again.dtr == set.dtr);
  // Under RTS/CTS handshake the kernel drives RTS, and the report may name a handshake RTS
  // control for it; only a plain RTS output has to come back as it was.
  if ((t.c_cflag & CRTSCTS) == 0) {
    FUZZ_CHECK(again.rts == set.rts);
  }
}

}  // namespace fuzz
