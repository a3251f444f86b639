// The mapping between a Win32 DCB and what a Linux terminal holds: its termios and the two
// modem-control outputs (DTR, RTS). Pure functions, so every row of the mapping is tested
// without a device.
//
// Choices where the two worlds differ (the port's Win32 behaviour is the one kept):
// - Input is always raw (no echo, no line editing, no translation, no signals), CLOCAL is always
//   set (a dropped carrier must not hang the port up, as it never does on Windows), and on a
//   device with a line INPCK with PARMRK is set with IGNPAR/IGNBRK/BRKINT clear, so that parity
//   errors, framing errors and breaks reach us marked in the byte stream; fParity then decides
//   whether a parity error is reported (CE_RXPARITY) or the byte passes as received. A
//   pseudo-terminal has no line (nothing can arrive there in error) and is left unmarked: marking
//   would only send its input through the line discipline's byte-by-byte path.
// - StopBits: ONESTOPBIT clears CSTOPB; TWOSTOPBITS sets it; ONE5STOPBITS also sets it, which a
//   UART gives as one and a half stop bits with five data bits, the only size Win32 allows 1.5
//   with. Win32's invalid pairs (5 data bits with 2 stop bits, 6-8 with 1.5) are rejected.
// - Handshake: Linux has one switch (CRTSCTS) for both directions of RTS/CTS. It is set when
//   fOutxCtsFlow asks output to wait for CTS; without it RTS is a plain output driven by
//   fRtsControl (DISABLE: off; ENABLE, HANDSHAKE, TOGGLE: on), so a device without CTS wired
//   never stalls output, as on Windows. Linux has no DTR/DSR handshake: DTR is on for ENABLE and
//   HANDSHAKE, off for DISABLE; fOutxDsrFlow and fDsrSensitivity are kept and reported only.
// - Members termios has no room for (fBinary, fParity, fDsrSensitivity, fTXContinueOnXoff,
//   fErrorChar, fNull, fAbortOnError, XonLim, XoffLim, ErrorChar, EofChar, EvtChar, the reserved
//   words) are kept by the handle and applied by the layer itself where they have an effect on
//   received data and requests.
#pragma once

#include <windows.h>

#include <termios.h>

#include <optional>

namespace win32::serial {

struct TerminalSettings {
  termios tio{};
  DWORD baud = 0;  // bits per second, standard or not
  bool dtr = true;
  bool rts = true;
};

// ERROR_SUCCESS when SetCommState may apply the block, else the Win32 code it fails with
// (ERROR_INVALID_PARAMETER for a size, parity, stop-bit or control value out of range, a baud
// rate of 0, an invalid data/stop-bit pair, or equal XON and XOFF characters with XON/XOFF on).
DWORD validate_dcb(const DCB& dcb);

// Whether received bytes come marked (PARMRK) when in error, or as they are.
enum class LineErrorMarks { kMarked, kUnmarked };

// The terminal settings for a valid DCB, starting from `base` (the terminal's current termios) so
// that anything the mapping does not own keeps its value.
TerminalSettings terminal_settings_from_dcb(const DCB& dcb, const termios& base,
                                            LineErrorMarks marks = LineErrorMarks::kMarked);

// `kept` with every member the terminal holds replaced by the terminal's value: what
// GetCommState reports when the terminal's settings were changed behind the handle's back, and
// the starting DCB of a freshly opened port.
DCB dcb_from_terminal(const termios& tio, DWORD baud, const DCB& kept);

// A DCB as Win32 documents its starting values, for members a terminal has no say in.
DCB default_dcb();

// The Bxxx constant of a standard rate, nullopt for any other rate.
std::optional<speed_t> standard_speed(DWORD baud);
// The rate of a Bxxx constant, 0 for one that names no rate.
DWORD rate_of_speed(speed_t speed);

}  // namespace win32::serial
