// The DCB <-> termios mapping, one row per case: what a valid block turns into, and which blocks
// SetCommState refuses.
#include "serial/dcb_termios.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using win32::serial::dcb_from_terminal;
using win32::serial::default_dcb;
using win32::serial::LineErrorMarks;
using win32::serial::terminal_settings_from_dcb;
using win32::serial::validate_dcb;

// Starts with settings the mapping has to undo, such as ICANON, OPOST and ICRNL, so that the
// checks for clear bits can fail. CLOCAL is left out and c_cc is all zero, so CLOCAL and a VMIN of
// 1 in the result must come from the mapping.
termios cooked() {
  // A terminal as a console leaves it: canonical, echoing, translating, signals on.
  termios t{};
  t.c_iflag = ICRNL | IXON | IGNBRK | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL | B9600;
  t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  return t;
}

// One edit to the default block and what it must do to the termios. The masks check only the bits
// they name, so a mask of 0 checks nothing.
struct MappingRow {
  const char* name;
  void (*edit)(DCB&);
  tcflag_t cflag_set;    // must be set in c_cflag
  tcflag_t cflag_clear;  // must be clear in c_cflag
  tcflag_t iflag_set;
  tcflag_t iflag_clear;
  // Rows that are not about the rate also use B0, which skips the comparison of termios speeds;
  // the numeric rate is still compared.
  speed_t speed;  // B0: not a standard rate
  bool dtr;
  bool rts;
};

class Mapping : public ::testing::TestWithParam<MappingRow> {};

// Takes one block the whole way: validation, mapping onto a cooked terminal, mapping again for a
// device without line error marks, then reading the first result back into a DCB.
TEST_P(Mapping, DcbBecomesTermios) {
  const MappingRow& row = GetParam();
  DCB dcb = default_dcb();
  row.edit(dcb);
  // The rest means something only for an accepted block, so a refusal ends the row here.
  ASSERT_EQ(validate_dcb(dcb), static_cast<DWORD>(ERROR_SUCCESS));
  const auto s = terminal_settings_from_dcb(dcb, cooked());
  EXPECT_EQ(s.tio.c_cflag & row.cflag_set, row.cflag_set);
  EXPECT_EQ(s.tio.c_cflag & row.cflag_clear, 0u);
  EXPECT_EQ(s.tio.c_iflag & row.iflag_set, row.iflag_set);
  EXPECT_EQ(s.tio.c_iflag & row.iflag_clear, 0u);
  if (row.speed != B0) {
    EXPECT_EQ(cfgetospeed(&s.tio), row.speed);
  }
  // The numeric rate travels beside the termios, so 250000, which has no B constant, is not lost.
  EXPECT_EQ(s.baud, dcb.BaudRate);
  EXPECT_EQ(s.dtr, row.dtr);
  EXPECT_EQ(s.rts, row.rts);
  // Always raw, local, marking errors, whatever the row.
  EXPECT_EQ(s.tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(s.tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(s.tio.c_iflag & (ICRNL | IGNBRK | BRKINT | ISTRIP | IGNPAR), 0u);
  // PARMRK marks errors only with INPCK set and IGNPAR clear. A byte 0x41 with a parity error is
  // then read as 0xFF 0x00 0x41, and a break as three bytes, 0xFF 0x00 0x00. With ISTRIP clear
  // too, a genuine 0xFF arrives doubled.
  EXPECT_EQ(s.tio.c_iflag & (INPCK | PARMRK), INPCK | PARMRK);
  EXPECT_EQ(s.tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
  // A blocking read waits for at least one byte.
  EXPECT_EQ(s.tio.c_cc[VMIN], 1);
  // A device without a line takes the same settings, its input unmarked, even from a terminal
  // that had marking on.
  termios marked = cooked();
  // cooked() has neither bit, so they are set here to show that kUnmarked clears them and does not
  // merely leave them alone.
  marked.c_iflag |= INPCK | PARMRK;
  const auto plain = terminal_settings_from_dcb(dcb, marked, LineErrorMarks::kUnmarked);
  EXPECT_EQ(plain.tio.c_iflag & (INPCK | PARMRK), 0u);
  // Adding the two bits back must give the marked flags exactly, so marking is the only difference
  // in c_iflag.
  EXPECT_EQ(plain.tio.c_iflag | INPCK | PARMRK, s.tio.c_iflag);
  EXPECT_EQ(plain.tio.c_cflag, s.tio.c_cflag);
  // And what the terminal then holds reads back as the same block.
  DCB back = dcb_from_terminal(s.tio, s.baud, dcb);
  // Compares every byte of the block. A termios has no place for members such as XonLim or
  // ErrorChar, so those have to come from the block passed as the last argument.
  EXPECT_EQ(std::memcmp(&back, &dcb, sizeof(DCB)), 0) << row.name;
}

// CMSPAR turns parity into a fixed bit: with PARENB, PARODD set means mark and PARODD clear means
// space.
constexpr tcflag_t kParity = PARENB | PARODD | CMSPAR;

// After the edit come the c_cflag bits set and clear, the c_iflag bits set and clear, the speed,
// then DTR and RTS. Handshake control of either line still expects it raised; only the DISABLE
// rows expect it low.
INSTANTIATE_TEST_SUITE_P(
    Rows, Mapping,
    ::testing::Values(
        MappingRow{"Defaults8N1", [](DCB&) {}, CS8, kParity | CSTOPB | CRTSCTS, 0, IXON | IXOFF,
                   B9600, true, true},
        MappingRow{"Baud2400", [](DCB& d) { d.BaudRate = CBR_2400; }, CS8, 0, 0, 0, B2400, true,
                   true},
        MappingRow{"Baud115200", [](DCB& d) { d.BaudRate = CBR_115200; }, 0, 0, 0, 0, B115200,
                   true, true},
        MappingRow{"Baud250000NotStandard", [](DCB& d) { d.BaudRate = 250000; }, 0, 0, 0, 0, B0,
                   true, true},
        MappingRow{"Size5OneAndAHalfStop",
                   [](DCB& d) {
                     d.ByteSize = 5;
                     // Termios has one bit, CSTOPB, for both 1.5 and 2 stop bits. The size tells
                     // them apart on the way back, because validate_dcb refuses 2 with five data
                     // bits and 1.5 with eight.
                     d.StopBits = ONE5STOPBITS;
                   },
                   CS5 | CSTOPB, 0, 0, 0, B0, true, true},
        MappingRow{"Size6", [](DCB& d) { d.ByteSize = 6; }, CS6, CSTOPB, 0, 0, B0, true, true},
        MappingRow{"Size7Even",
                   [](DCB& d) {
                     d.ByteSize = 7;
                     d.Parity = EVENPARITY;
                   },
                   CS7 | PARENB, PARODD | CMSPAR, 0, 0, B0, true, true},
        MappingRow{"Odd", [](DCB& d) { d.Parity = ODDPARITY; }, PARENB | PARODD, CMSPAR, 0, 0, B0,
                   true, true},
        MappingRow{"Mark", [](DCB& d) { d.Parity = MARKPARITY; }, PARENB | PARODD | CMSPAR, 0, 0,
                   0, B0, true, true},
        MappingRow{"Space", [](DCB& d) { d.Parity = SPACEPARITY; }, PARENB | CMSPAR, PARODD, 0, 0,
                   B0, true, true},
        MappingRow{"TwoStop", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, CSTOPB, 0, 0, 0, B0, true,
                   true},
        MappingRow{"CtsFlow",
                   [](DCB& d) {
                     // CRTSCTS works in both directions, so this row asks for both halves. The
                     // next row asks for the RTS half alone and expects the bit clear, since it
                     // would also make output wait for CTS.
                     d.fOutxCtsFlow = 1;
                     d.fRtsControl = RTS_CONTROL_HANDSHAKE;
                   },
                   CRTSCTS, 0, 0, 0, B0, true, true},
        MappingRow{"RtsHandshakeAloneHoldsNoOutput",
                   [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }, 0, CRTSCTS, 0, 0, B0,
                   true, true},
        MappingRow{"RtsOff", [](DCB& d) { d.fRtsControl = RTS_CONTROL_DISABLE; }, 0, CRTSCTS, 0,
                   0, B0, true, false},
        MappingRow{"DtrOff", [](DCB& d) { d.fDtrControl = DTR_CONTROL_DISABLE; }, 0, 0, 0, 0, B0,
                   false, true},
        MappingRow{"DtrHandshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }, 0, 0, 0,
                   0, B0, true, true},
        MappingRow{"XonXoffBothWays",
                   [](DCB& d) {
                     // fOutX goes with IXON and fInX with IXOFF, as the output-only row shows.
                     // IXANY stays clear so that only the XON character restarts stopped output.
                     d.fOutX = 1;
                     d.fInX = 1;
                     d.XonChar = 'Q';
                     d.XoffChar = 'S';
                   },
                   0, 0, IXON | IXOFF, IXANY, B0, true, true},
        MappingRow{"XonOutputOnly", [](DCB& d) { d.fOutX = 1; }, 0, 0, IXON, IXOFF, B0, true,
                   true},
        MappingRow{"KeptMembers",
                   [](DCB& d) {
                     // These members must pass validation and survive the read-back, even those
                     // that termios cannot express. INPCK is expected whatever fParity says.
                     d.fBinary = 0;
                     d.fParity = 1;
                     d.fOutxDsrFlow = 1;
                     d.fDsrSensitivity = 1;
                     d.fTXContinueOnXoff = 1;
                     d.fErrorChar = 1;
                     d.fNull = 1;
                     d.fAbortOnError = 1;
                     d.XonLim = 100;
                     d.XoffLim = 1024;
                     d.ErrorChar = '?';
                     d.EofChar = 0x1A;
                     d.EvtChar = '\n';
                   },
                   0, 0, INPCK, 0, B0, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Mapping, CtsFlowReadBackKeepsAValidRtsControl) {
  termios t = cooked();
  // The default block does not ask for CTS flow, so fOutxCtsFlow can become 1 only by being read
  // from this bit.
  t.c_cflag |= CRTSCTS;
  const DCB d = dcb_from_terminal(t, 9600, default_dcb());
  EXPECT_EQ(d.fOutxCtsFlow, 1u);
  EXPECT_EQ(d.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));  // kept: still a valid block
}

struct RefusedRow {
  const char* name;
  void (*edit)(DCB&);
};

// The Defaults8N1 row shows that the unedited block is accepted, so each refusal comes from the
// row's edit alone.
class Refused : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(Refused, IsAnInvalidParameter) {
  DCB dcb = default_dcb();
  GetParam().edit(dcb);
  EXPECT_EQ(validate_dcb(dcb), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Parity 5, StopBits 3 and DtrControl 3 are each the first value past the defined constants. The
// sizes lie on both sides of the accepted 5 to 8, and two rows pair a valid size with a stop bit
// setting it does not allow.
INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    ::testing::Values(RefusedRow{"Size4", [](DCB& d) { d.ByteSize = 4; }},
                      RefusedRow{"Size9", [](DCB& d) { d.ByteSize = 9; }},
                      RefusedRow{"Size0", [](DCB& d) { d.ByteSize = 0; }},
                      RefusedRow{"Parity5", [](DCB& d) { d.Parity = 5; }},
                      RefusedRow{"StopBits3", [](DCB& d) { d.StopBits = 3; }},
                      RefusedRow{"Size5TwoStop",
                                 [](DCB& d) {
                                   d.ByteSize = 5;
                                   d.StopBits = TWOSTOPBITS;
                                 }},
                      RefusedRow{"Size8OneAndAHalf", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
                      RefusedRow{"Baud0", [](DCB& d) { d.BaudRate = 0; }},
                      RefusedRow{"DtrControl3", [](DCB& d) { d.fDtrControl = 3; }},
                      RefusedRow{"XonEqualsXoff",
                                 [](DCB& d) {
                                   d.fInX = 1;
                                   // With one character for both, a receiver could not tell stop
                                   // from resume.
                                   d.XonChar = d.XoffChar = 0x13;
                                 }}),
    [](const auto& row) { return std::string(row.param.name); });

// The DCB's bit fields fill the 32-bit word that follows BaudRate in the documented layout.
constexpr std::size_t FlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

TEST(Mapping, DcbHasWin32sLayout) {
  DCB d{};
  d.fBinary = 1;
  d.fAbortOnError = 1;
  DWORD word = 0;
  // A bit field has no address, so the word is copied out by its offset: 4 bytes of DCBlength and
  // 4 of BaudRate put it at 8.
  std::memcpy(&word, reinterpret_cast<const char*>(&d) + FlagWordOffset, sizeof word);
  // fBinary is bit 0 (0x0001) and fAbortOnError bit 14 (0x4000). A field of the wrong width
  // between them would shift the second.
  EXPECT_EQ(word, 0x4001u);
  // Cleared so that the first two flags do not add to the next value.
  d = DCB{};
  d.fRtsControl = RTS_CONTROL_HANDSHAKE;  // bits 12-13
  d.fDtrControl = DTR_CONTROL_ENABLE;     // bits 4-5
  std::memcpy(&word, reinterpret_cast<const char*>(&d) + FlagWordOffset, sizeof word);
  // RTS_CONTROL_HANDSHAKE is 2, shifted by 12 to 0x2000; DTR_CONTROL_ENABLE is 1, shifted by 4 to
  // 0x0010.
  EXPECT_EQ(word, 0x2010u);
}

}  // namespace
