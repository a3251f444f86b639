// The Hayes interpreter on its own: exact bytes for command lines, per profile.

#include "Interpreter.h"
#include "Joined.h"
#include "ProfileTable.h"
#include "Visible.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using modemsim::Emission;
using modemsim::FindProfile;
using modemsim::Interpreter;

}  // namespace

namespace modemsim {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Emission; the unnamed namespace is closed and opened again around it for that reason.
// Failures then show control bytes in readable form, with the pause and any hang-up.
void PrintTo(const Emission& emission, std::ostream* out) {
  *out << "{\"" << Visible(emission.bytes) << "\", gap " << emission.gap.count() << " ms"
       << (emission.hangup ? ", hang-up}" : "}");
}
}  // namespace modemsim

namespace {

// One conversation with a fresh interpreter. `heard` may hold several command lines, and `sent` is
// everything returned for them, echo included, with the pauses left out.
struct Row {
  const char* profile;
  std::string heard;
  // A std::string, because some replies contain NUL bytes; those rows use the `s` literal suffix,
  // without which the text would end at the first NUL.
  std::string sent;
};

// Describes a row by its profile and input only, with control bytes made visible.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.profile << " <- " << Visible(row.heard);
}

class InterpreterReplies : public ::testing::TestWithParam<Row> {};

// Both sides pass through Visible, so a mismatch in CR, LF or NUL can be read in the failure text.
TEST_P(InterpreterReplies, AreExact) {
  const Row& row = GetParam();
  const auto* profile = FindProfile(row.profile);
  // A misspelt profile name in the table stops the case here, before the pointer is dereferenced.
  ASSERT_NE(profile, nullptr);
  Interpreter interpreter(*profile);
  EXPECT_EQ(Visible(Joined(interpreter.Hear(row.heard))), Visible(row.sent));
}

// The same table fed one byte per call. The interpreter has to carry a partial line, the echo and
// a half-typed A/ from one Hear to the next, and the joined output must equal that of a single
// call.
TEST_P(InterpreterReplies, DoNotDependOnHowTheBytesAreChunked) {
  const Row& row = GetParam();
  Interpreter interpreter(*FindProfile(row.profile));
  std::string sent;
  for (char c : row.heard) {
    sent += Joined(interpreter.Hear(std::string(1, c)));
  }
  EXPECT_EQ(Visible(sent), Visible(row.sent));
}

// 40 characters after AT is the longest line that still runs. Each Z is a reset of its own, yet
// the whole line earns a single OK.
const std::string kLong40 = "AT" + std::string(40, 'Z') + "\r";
// One character more, and the line is answered with ERROR although each of its commands is valid.
const std::string kLong41 = "AT" + std::string(41, 'Z') + "\r";

// Expected bytes start with the echo. After V0 the result is a digit and the text loses its
// leading CR LF: ATI0 gives `56000\r\n` and `0\r`, and an error gives `4\r`. Q1 drops results but
// keeps the text. With S3=64 the line itself still ends in CR, but its reply already ends in `@`,
// and so must the next command. `ATS3=` sets the register to 0, so NUL takes the place of CR. E0
// before a failing X stays in force, which is why the next ATI0 is not echoed.
INSTANTIATE_TEST_SUITE_P(
    Table, InterpreterReplies,
    ::testing::Values(
        // Identification, per profile.
        Row{"rockwell", "ATI3\r", "ATI3\r\r\nV3.000-V90_2M_DLS\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATI0\r", "ATI0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATI5\r", "ATI5\r\r\nERROR\r\n"},
        Row{"rockwell", "ATI10\r", "ATI10\r\r\nERROR\r\n"},
        Row{"rockwell", "ATH3\r", "ATH3\r\r\nERROR\r\n"},
        Row{"rockwell", "ATH\r", "ATH\r\r\nOK\r\n"}, Row{"rockwell", "AT\r", "AT\r\r\nOK\r\n"},
        Row{"hcf", "ATI3\r", "ATI3\r\r\n2.1.2.127\r\n\r\nOK\r\n"},
        Row{"hcf", "ATI4\r", "ATI4\r\r\nHCF 56K Data,Fax,Speakerphone\r\n\r\nOK\r\n"},
        Row{"hcf", "ATH0\rATH1\rATH2\r", "ATH0\r\r\nOK\r\nATH1\r\r\nOK\r\nATH2\r\r\nERROR\r\n"},
        Row{"softk56", "ATI3\r", "ATI3\r\r\nSoftK56V_B2.1_V7.04.05\r\n\r\nOK\r\n"},
        Row{"wavecom", "ATI3\r", "ATI3\r\r\n440_09gm.Q2406A 1266500 020503 17:06\r\n\r\nOK\r\n"},
        Row{"wavecom", "ATI7\r", "ATI7\r\r\nOK\r\n"}, Row{"wavecom", "ATI8\r", "ATI8\r\r\nOK\r\n"},
        Row{"wavecom", "AT+CGMI\r", "AT+CGMI\r\r\nWAVECOM MODEM\r\n\r\nOK\r\n"},
        Row{"wavecom", "ATH3\r", "ATH3\r\r\nERROR\r\n"},
        Row{"wavecom", "AT+GMI\r", "AT+GMI\r\r\nWAVECOM MODEM\r\n\r\nOK\r\n"},
        Row{"wavecom", "AT+CGMM\r", "AT+CGMM\r\r\nMULTIBAND  900E  1800\r\n\r\nOK\r\n"},
        Row{"wavecom", "AT+CGMI;+GMR\r",
            "AT+CGMI;+GMR\r\r\nWAVECOM MODEM\r\n\r\n440_09gm.Q2406A 1266500 020503 17:06\r\n\r\n"
            "OK\r\n"},
        Row{"wavecom", "AT+CGMI=?\r", "AT+CGMI=?\r\r\nOK\r\n"},
        Row{"wavecom", "AT+CGMI=1\r", "AT+CGMI=1\r\r\nERROR\r\n"},
        Row{"wavecom", "AT+CSQ\r", "AT+CSQ\r\r\nERROR\r\n"},
        Row{"simcom", "ATH3\r", "ATH3\r\r\nOK\r\n"}, Row{"simcom", "ATI3\r", "ATI3\r\r\nERROR\r\n"},
        Row{"simcom", "ATI\r", "ATI\r\r\nSIM800 R14.18\r\n\r\nOK\r\n"},
        Row{"simcom", "at+cgmm\r", "at+cgmm\r\r\nSIMCOM_SIM800\r\n\r\nOK\r\n"},
        Row{"simcom", "AT+GMM\r", "AT+GMM\r\r\nSIMCOM_SIM800\r\n\r\nOK\r\n"},
        Row{"rockwell", "AT+GMI\r", "AT+GMI\r\r\nERROR\r\n"},
        Row{"nul", "ATI3\r", "ATI3\r\r\nNUL\0INSIDE\r\n\r\nOK\r\n"s},
        Row{"long", "ATI3\r",
            "ATI3\r\r\n" +
                std::string("0123456789012345678901234567890123456789012345678901234567"
                            "8901234567890123456789012345678901234567890123456789012345"
                            "6789") +
                "\r\n\r\nOK\r\n"},
        // Prefix and body syntax.
        Row{"rockwell", "at i 3\r", "at i 3\r\r\nV3.000-V90_2M_DLS\r\n\r\nOK\r\n"},
        Row{"rockwell", "At\raT\r", "At\raT\r"},
        Row{"rockwell", "noise ATI0\r", "noise ATI0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "AATI0\r", "AATI0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATI9\b0\r", "ATI9\b0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "AT\b\bI0\r", "AT\b\bI0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell",
            "ATI\x01\x7F"
            "0\r",
            "ATI\x01\x7F"
            "0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATX\r", "ATX\r\r\nERROR\r\n"},
        Row{"rockwell", "ATD123\r", "ATD123\r\r\nERROR\r\n"},
        Row{"rockwell", kLong40, kLong40 + "\r\nOK\r\n"},
        Row{"rockwell", kLong41, kLong41 + "\r\nERROR\r\n"},
        // The first error stops the line: E1 after X never runs.
        Row{"rockwell", "ATE0XE1\rATI0\r", "ATE0XE1\r\r\nERROR\r\n\r\n56000\r\n\r\nOK\r\n"},
        // Echo, verbose and quiet.
        Row{"rockwell", "ATE0\rATI0\r", "ATE0\r\r\nOK\r\n\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATE\rATI0\r", "ATE\r\r\nOK\r\n\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATE2\r", "ATE2\r\r\nERROR\r\n"},
        Row{"rockwell", "ATV0\rATI0\rATX\r", "ATV0\r0\rATI0\r56000\r\n0\rATX\r4\r"},
        Row{"rockwell", "ATQ1\rATI0\rATX\rATQ0\r",
            "ATQ1\rATI0\r\r\n56000\r\nATX\rATQ0\r\r\nOK\r\n"},
        Row{"rockwell", "ATE0V0\rATZ\rATI0\r",
            "ATE0V0\r0\r\r\nOK\r\nATI0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATV0\rAT&F\rAT&F1\rAT&X\r",
            "ATV0\r0\rAT&F\r\r\nOK\r\nAT&F1\r\r\nERROR\r\nAT&X\r\r\nERROR\r\n"},
        Row{"rockwell", "ATZ2\r", "ATZ2\r\r\nERROR\r\n"},
        // A/ repeats the last line at once, with no terminator.
        Row{"rockwell", "ATI0\rA/", "ATI0\r\r\n56000\r\n\r\nOK\r\nA/\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATI0\ra/", "ATI0\r\r\n56000\r\n\r\nOK\r\na/\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "A/", "A/\r\nOK\r\n"},
        // S-registers: reading, setting, and S3/S4/S5 taking effect at once.
        Row{"rockwell", "ATS3?S4?S5?\r",
            "ATS3?S4?S5?\r\r\n013\r\n\r\n010\r\n\r\n008\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATS3=64\rATI0@ATS3?@",
            "ATS3=64\r@\nOK@\nATI0@@\n56000@\n@\nOK@\nATS3?@@\n064@\n@\nOK@\n"},
        Row{"rockwell", "ATS4=33\rATI0\r", "ATS4=33\r\r!OK\r!ATI0\r\r!56000\r!\r!OK\r!"},
        Row{"rockwell", "ATS5=35\rATI9#0\r", "ATS5=35\r\r\nOK\r\nATI9#0\r\r\n56000\r\n\r\nOK\r\n"},
        Row{"rockwell", "ATS3=\r", "ATS3=\r\0\nOK\0\n"s},
        Row{"rockwell", "ATS3=128\r", "ATS3=128\r\r\nERROR\r\n"},
        Row{"rockwell", "ATS7?\r", "ATS7?\r\r\nERROR\r\n"},
        Row{"rockwell", "ATS3\r", "ATS3\r\r\nERROR\r\n"},
        // Misbehaving devices.
        Row{"echo", "ATI3\rATE0\rATI3\r", "ATI3\rATE0\rATI3\r"}, Row{"silent", "ATI3\r", ""},
        Row{"stream", "ATI3\r", ""}));

TEST(Interpreter, ResetRestoresThePowerOnState) {
  Interpreter interpreter(*FindProfile("rockwell"));
  // Moves each setting checked below away from its default, so that none of the checks after Reset
  // can pass by accident.
  interpreter.Hear("ATE0V0Q1S3=64S4=65S5=66\r");
  EXPECT_FALSE(interpreter.Echo());
  EXPECT_FALSE(interpreter.Verbose());
  EXPECT_TRUE(interpreter.Quiet());
  EXPECT_EQ(interpreter.Register(3), 64);
  interpreter.Hear("ATI");  // a partial line
  interpreter.Reset();
  EXPECT_TRUE(interpreter.Echo());
  EXPECT_TRUE(interpreter.Verbose());
  EXPECT_FALSE(interpreter.Quiet());
  // The defaults are the ASCII codes of carriage return, line feed and backspace.
  EXPECT_EQ(interpreter.Register(3), 13);
  EXPECT_EQ(interpreter.Register(4), 10);
  EXPECT_EQ(interpreter.Register(5), 8);
  // Had the partial ATI survived the reset, `0\r` would complete ATI0 and bring 56000. A/ answers
  // a bare OK as it does at power-on: the long settings line must be forgotten as well, or it
  // would run again and switch results off.
  EXPECT_EQ(Visible(Joined(interpreter.Hear("0\rA/"))), Visible("0\rA/\r\nOK\r\n"));
}

// `gap` is the idle time before an emission's bytes. The echo goes out at once, and the whole
// reply follows as one emission after 1500 ms.
TEST(Interpreter, ASlowModemIdlesTheLineBeforeEachReply) {
  Interpreter interpreter(*FindProfile("slow"));
  const auto out = interpreter.Hear("ATI3\r");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (Emission{"ATI3\r", 0ms}));
  EXPECT_EQ(out[1], (Emission{"\r\nSLOW-MODEM V1.0\r\n\r\nOK\r\n", 1500ms}));
}

// The echo is not split, only the reply, at half its length rounded down. The 67 bytes here divide
// into 33 and 34.
TEST(Interpreter, ASplitModemPausesInTheMiddleOfEachReply) {
  Interpreter interpreter(*FindProfile("split"));
  const auto out = interpreter.Hear("ATI3\r");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (Emission{"ATI3\r", 0ms}));
  EXPECT_EQ(out[1], (Emission{"\r\nSPLIT-MODEM V1.0 (each reply pa", 0ms}));
  EXPECT_EQ(out[2], (Emission{"uses 400 ms in its middle)\r\n\r\nOK\r\n", 400ms}));
  // The rule holds for error replies too: the 9 bytes of `\r\nERROR\r\n` divide into 4 and 5. The
  // second command also shows that every reply is split, not just the first.
  const auto error = interpreter.Hear("ATH3\r");
  ASSERT_EQ(error.size(), 3u);
  EXPECT_EQ(error[1], (Emission{"\r\nER", 0ms}));
  EXPECT_EQ(error[2], (Emission{"ROR\r\n", 400ms}));
}

// Both lines arrive in one call, but the second gets neither echo nor reply. The third emission
// carries no bytes, only the hang-up, 500 ms after the answer.
TEST(Interpreter, AHangupModemAnswersItsFirstLineThenHearsNothing) {
  Interpreter interpreter(*FindProfile("hangup"));
  const auto out = interpreter.Hear("ATI3\rATI0\r");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].bytes, "ATI3\r");
  EXPECT_EQ(out[1].bytes, "\r\nHANGUP-MODEM V1.0\r\n\r\nOK\r\n");
  EXPECT_TRUE(out[2].hangup);
  EXPECT_EQ(out[2].gap, 500ms);
  EXPECT_TRUE(out[2].bytes.empty());
  // Later calls are ignored as well; the hang-up is a lasting state, not just the end of one
  // chunk.
  EXPECT_TRUE(interpreter.Hear("ATI0\r").empty());
}

// The line is echoed although it holds E0, since its bytes are echoed as they arrive and the
// command runs only at the CR.
TEST(Interpreter, TheLongProfileAnswersALineOf120Characters) {
  Interpreter interpreter(*FindProfile("long"));
  const std::string sent = Joined(interpreter.Hear("ATE0I3\r"));
  // Guards the fixed offset below: 6 characters of command, its CR, then CR LF make 9 bytes before
  // the text. On a shorter string substr would throw.
  ASSERT_TRUE(sent.starts_with("ATE0I3\r\r\n"));
  // The text runs from offset 9 up to the next CR, which is not counted.
  const std::string line = sent.substr(9, sent.find('\r', 9) - 9);
  EXPECT_EQ(line.size(), 120u);
}

}  // namespace
