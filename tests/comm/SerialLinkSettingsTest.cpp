// TSerialLink's settings as the device sees them: each setter's mapping onto the DCB and the event
// mask, read-modify-write per setter, nothing touched while closed, what StartComm applies.
#include "comm/SerialLink.h"

#include "support/CommTestSupport.h"

#include <gtest/gtest.h>
#include <scripted_device.h>
#include <win32ext/faults.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using commtest::PumpPending;

// The DCB's bit fields fill the 32-bit word that follows BaudRate in the documented layout.
constexpr std::size_t FlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

// The flag fields are bit-fields, which have no address and cannot be named in offsetof, so the
// word is reached by offset and copied out with memcpy. DCBlength and BaudRate are a DWORD each,
// so the offset is 8.
DWORD FlagWord(const DCB& Dcb) {
  DWORD Word;
  std::memcpy(&Word, reinterpret_cast<const unsigned char*>(&Dcb) + FlagWordOffset, sizeof Word);
  return Word;
}

// The DCB with the flag word replaced, for comparing everything else.
DCB WithFlagWord(DCB Dcb, DWORD Word) {
  // Dcb is a by-value copy, so the caller's state stays as it was and can serve as the baseline
  // again.
  std::memcpy(reinterpret_cast<unsigned char*>(&Dcb) + FlagWordOffset, &Word, sizeof Word);
  return Dcb;
}

// Compares the whole struct, reserved members and the special characters included, so a setter
// that disturbs a member no test names still fails the comparison.
bool SameBytes(const DCB& A, const DCB& B) {
  return std::memcmp(&A, &B, sizeof(DCB)) == 0;
}

// The names of the device calls recorded from `from` on that are among `names`.
std::vector<std::string> CallsNamed(const win32ext::ScriptedDevice& Device, std::size_t From,
                                    std::initializer_list<const char*> Names) {
  std::vector<std::string> Found;
  // A local copy fixes the bound and the elements for the loop, while the link's workers may go on
  // making device calls.
  const auto Calls = Device.calls();
  // Walks the log rather than the names, so the result is in call order and repeats are kept: two
  // setters give Get, Set, Get, Set. The order in Names does not matter, and a From at the end of
  // the log gives an empty result.
  for (std::size_t i = From; i < Calls.size(); ++i) {
    for (const char* Name : Names) {
      if (Calls[i].call == Name) {
        Found.push_back(Calls[i].call);
      }
    }
  }
  return Found;
}

// A component open on a scripted device, its workers settled in their waits.
class OpenLinkTest : public ::testing::Test {
 protected:
  // The device must carry the name COM3 before StartComm opens tptThree. The assertions are fatal
  // because each test needs an open link and would only produce misleading failures without one.
  void SetUp() override {
    win32ext::clear_faults();
    ASSERT_TRUE(Device.link_as("COM3"));
    Link.SetPort(tptThree);
    ASSERT_TRUE(Link.StartComm());
    // Both waits are needed before a test marks its place in the call log. The workers make device
    // calls of their own while starting, such as the read worker's SetCommMask, and a late one
    // would be counted against the setter under test.
    ASSERT_TRUE(Device.wait_event_pending(10s));
    ASSERT_TRUE(Device.wait_read_pending(10s));
  }
  void TearDown() override {
    Link.StopComm();
    PumpPending();
    // Faults are set through free functions, not through Device, so they outlive the fixture's
    // members and have to be cleared for the next test.
    win32ext::clear_faults();
  }

  // The DCB the device holds now, read through the component's own handle.
  DCB DeviceState() {
    // Win32 wants DCBlength filled in before the call. This is itself a GetCommState on the
    // device, so tests that count calls take the state before their Mark, or after the count has
    // been checked.
    DCB Dcb{};
    Dcb.DCBlength = sizeof(DCB);
    EXPECT_TRUE(GetCommState(TSerialLinkInternals::CommHandle(Link), &Dcb));
    return Dcb;
  }

  // Members are destroyed in reverse order, so Link goes before the Device and Map it uses, and
  // Dog, built first, covers the set-up and destruction of the rest. Its 60 s leave room for the
  // 10 s waits to fail on their own first.
  commtest::Watchdog Dog{60s, "settings test"};
  commtest::PortMap Map;
  win32ext::ScriptedDevice Device;
  TSerialLink Link{nullptr};
};

// ---- The DCB setters, one row per enumeration member or value -----------------------------------

struct DcbCase {
  std::string Name;
  std::function<void(TSerialLink&)> Set;
  // What the setter must have put into the DCB, given what the device held before.
  std::function<DCB(DCB)> Expected;
  // Run before the device's state is taken: a setting some values need (1.5 stop bits go only
  // with 5 data bits, as Win32 documents).
  std::function<void(TSerialLink&)> Prepare = [](TSerialLink&) {};
  // Further checks of the DCB the device was given (the named bit field a flag lands on).
  std::function<void(const DCB&)> CheckApplied = [](const DCB&) {};
};

// Without this overload gtest would print a failing parameter as the raw bytes of the struct.
void PrintTo(const DcbCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class DcbSetterTest : public OpenLinkTest, public ::testing::WithParamInterface<DcbCase> {};

TEST_P(DcbSetterTest, ReplacesOnlyItsMemberByOneReadAndOneWrite) {
  GetParam().Prepare(Link);
  const DCB Before = DeviceState();
  const std::size_t Mark = Device.calls().size();
  const std::size_t Applied = Device.applied_states().size();

  GetParam().Set(Link);

  EXPECT_EQ(CallsNamed(Device, Mark, {"GetCommState", "SetCommState", "SetupComm", "SetCommMask"}),
            (std::vector<std::string>{"GetCommState", "SetCommState"}));
  const auto States = Device.applied_states();
  ASSERT_EQ(States.size(), Applied + 1) << "the device refused the DCB";
  const DCB Expected = GetParam().Expected(Before);
  EXPECT_TRUE(SameBytes(States.back(), Expected))
      << "flag word " << std::hex << FlagWord(States.back()) << " expected " << FlagWord(Expected);
  GetParam().CheckApplied(States.back());
}

std::vector<DcbCase> BaudCases() {
  const std::vector<std::pair<TBaudRate, DWORD>> Rows = {
      {tbr110, 110},       {tbr300, 300},       {tbr600, 600},      {tbr1200, 1200},
      {tbr2400, 2400},     {tbr4800, 4800},     {tbr9600, 9600},    {tbr14400, 14400},
      {tbr19200, 19200},   {tbr38400, 38400},   {tbr56000, 56000},  {tbr57600, 57600},
      {tbr115200, 115200}, {tbr128000, 128000}, {tbr256000, 256000}};
  std::vector<DcbCase> Cases;
  // The lambdas capture Member and Rate by value: they run when the tests run, long after Rows is
  // gone.
  for (auto [Member, Rate] : Rows) {
    Cases.push_back({"BaudRate_" + std::to_string(Rate),
                     [Member](TSerialLink& L) {
                       L.SetBaudRate(Member);
                       EXPECT_EQ(L.BaudRate(), Member);
                     },
                     [Rate](DCB D) {
                       D.BaudRate = Rate;
                       return D;
                     }});
  }
  return Cases;
}

std::vector<DcbCase> ParityCases() {
  const std::vector<std::pair<TParity, BYTE>> Rows = {
      {tpNone, NOPARITY}, {tpOdd, ODDPARITY}, {tpEven, EVENPARITY}, {tpMark, MARKPARITY}};
  std::vector<DcbCase> Cases;
  for (auto [Member, Value] : Rows) {
    // The suffix is the Win32 constant, not the member's name: NOPARITY is 0 and MARKPARITY 3, so
    // the rows are Parity_0 to Parity_3.
    Cases.push_back({"Parity_" + std::to_string(Value),
                     [Member](TSerialLink& L) {
                       L.SetParity(Member);
                       EXPECT_EQ(L.Parity(), Member);
                     },
                     // fParity belongs to Flags: untouched here.
                     [Value](DCB D) {
                       D.Parity = Value;
                       return D;
                     }});
  }
  return Cases;
}

// tdbFour (ByteSize 4) is a value real devices refuse; it has its own test below.
std::vector<DcbCase> DataBitsCases() {
  // ByteSize holds the number of bits itself, so unlike parity and stop bits no Win32 constant
  // stands between the member and the value.
  const std::vector<std::pair<TDataBits, BYTE>> Rows = {
      {tdbFive, 5}, {tdbSix, 6}, {tdbSeven, 7}, {tdbEight, 8}};
  std::vector<DcbCase> Cases;
  for (auto [Member, Value] : Rows) {
    Cases.push_back({"DataBits_" + std::to_string(Value),
                     [Member](TSerialLink& L) {
                       L.SetDataBits(Member);
                       EXPECT_EQ(L.DataBits(), Member);
                     },
                     [Value](DCB D) {
                       D.ByteSize = Value;
                       return D;
                     }});
  }
  return Cases;
}

std::vector<DcbCase> StopBitsCases() {
  const std::vector<std::pair<TStopBits, BYTE>> Rows = {
      {tsbOne, ONESTOPBIT}, {tsbOnePointFive, ONE5STOPBITS}, {tsbTwo, TWOSTOPBITS}};
  std::vector<DcbCase> Cases;
  for (auto [Member, Value] : Rows) {
    // The suffix is the Win32 code, not the number of stop bits: StopBits_0 is one, StopBits_1 is
    // one and a half and StopBits_2 is two.
    Cases.push_back({"StopBits_" + std::to_string(Value),
                     [Member](TSerialLink& L) {
                       L.SetStopBits(Member);
                       EXPECT_EQ(L.StopBits(), Member);
                     },
                     [Value](DCB D) {
                       D.StopBits = Value;
                       return D;
                     },
                     [Value](TSerialLink& L) {
                       // With 8 data bits the device refuses 1.5 stop bits, as
                       // ARefusedSettingLeavesTheDeviceAsItWas shows. Since this runs before the
                       // state is taken, ByteSize 5 is part of the baseline and not a difference
                       // to explain.
                       if (Value == ONE5STOPBITS) {
                         L.SetDataBits(tdbFive);
                       }
                     }});
  }
  return Cases;
}

std::vector<DcbCase> LimitCases() {
  std::vector<DcbCase> Cases;
  // Both ends of the WORD range are included, so a setter that clamped, or treated 0 as "not set",
  // would fail. Each value gives one row for XonLim and one for XoffLim, which also shows that
  // neither setter writes the other's member.
  for (WORD Value : {WORD{0}, WORD{100}, WORD{1000}, WORD{1024}, WORD{65535}}) {
    Cases.push_back({"XonLim_" + std::to_string(Value),
                     [Value](TSerialLink& L) {
                       L.SetXonLim(Value);
                       EXPECT_EQ(L.XonLim(), Value);
                     },
                     [Value](DCB D) {
                       D.XonLim = Value;
                       return D;
                     }});
    Cases.push_back({"XoffLim_" + std::to_string(Value),
                     [Value](TSerialLink& L) {
                       L.SetXoffLim(Value);
                       EXPECT_EQ(L.XoffLim(), Value);
                     },
                     [Value](DCB D) {
                       D.XoffLim = Value;
                       return D;
                     }});
  }
  return Cases;
}

// Flags: bit i of the set becomes bit i of the DCB flag word, whatever the member's name; the
// whole word is replaced, bits 16 to 31 become 0. Each bit is also read back through the named DCB
// field at its position, so that the mapping by position is tied to Win32's field layout and not
// only to the word.
std::vector<DcbCase> FlagCases() {
  struct FieldRow {
    TFlag Member;  // its bit in the word is its position in the set
    std::function<DWORD(const DCB&)> Field;
    DWORD Value;
  };
  const std::vector<FieldRow> Fields = {
      {tfcBinary, [](const DCB& D) { return DWORD{D.fBinary}; }, 1},
      {tfcRtsDisable, [](const DCB& D) { return DWORD{D.fParity}; }, 1},
      {tfcParity, [](const DCB& D) { return DWORD{D.fOutxCtsFlow}; }, 1},
      {tfcCtsFlow, [](const DCB& D) { return DWORD{D.fOutxDsrFlow}; }, 1},
      {tfcDsrFlow, [](const DCB& D) { return DWORD{D.fDtrControl}; }, 1},
      {tfcD1, [](const DCB& D) { return DWORD{D.fDtrControl}; }, 2},
      {tfcD2, [](const DCB& D) { return DWORD{D.fDsrSensitivity}; }, 1},
      {tfcDtrDisable, [](const DCB& D) { return DWORD{D.fTXContinueOnXoff}; }, 1},
      {tfcOutX, [](const DCB& D) { return DWORD{D.fOutX}; }, 1},
      {tfcInX, [](const DCB& D) { return DWORD{D.fInX}; }, 1},
      {tfcPeChar, [](const DCB& D) { return DWORD{D.fErrorChar}; }, 1},
      {tfcNull, [](const DCB& D) { return DWORD{D.fNull}; }, 1},
      {tfcChEvt, [](const DCB& D) { return DWORD{D.fRtsControl}; }, 1},
      {tfcDtrFlow, [](const DCB& D) { return DWORD{D.fRtsControl}; }, 2},
      {tfcRtsFlow, [](const DCB& D) { return DWORD{D.fAbortOnError}; }, 1},
      {tfcD3, [](const DCB& D) { return DWORD{D.fDummy2}; }, 1},
  };
  std::vector<DcbCase> Cases;
  for (const FieldRow& Row : Fields) {
    const TFlag Member = Row.Member;
    const int Bit = static_cast<int>(Member);
    DcbCase Case{"Flags_bit" + std::to_string(Bit),
                 [Member](TSerialLink& L) {
                   L.SetFlags(TFlags{Member});
                   EXPECT_TRUE(L.Flags() == TFlags{Member});
                 },
                 [Bit](DCB D) { return WithFlagWord(D, DWORD{1} << Bit); }};
    Case.CheckApplied = [Row](const DCB& Applied) { EXPECT_EQ(Row.Field(Applied), Row.Value); };
    Cases.push_back(std::move(Case));
  }
  Cases.push_back({"Flags_empty", [](TSerialLink& L) { L.SetFlags(TFlags{}); },
                   [](DCB D) { return WithFlagWord(D, 0); }});
  Cases.push_back({"Flags_tableDefault",
                   [](TSerialLink& L) {
                     L.SetFlags(TFlags{tfcCtsFlow, tfcDsrFlow, tfcDtrFlow, tfcRtsFlow});
                   },
                   [](DCB D) { return WithFlagWord(D, 0x6018); }});
  return Cases;
}

std::vector<DcbCase> AllDcbCases() {
  std::vector<DcbCase> All;
  // The parts keep distinct name prefixes, which is what keeps the joined names unique.
  for (auto Part :
       {BaudCases(), ParityCases(), DataBitsCases(), StopBitsCases(), LimitCases(), FlagCases()}) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// AllDcbCases runs while gtest registers tests, before any fixture exists, so the builders may
// only create lambdas and must not touch a link or device.
INSTANTIATE_TEST_SUITE_P(Mapping, DcbSetterTest, ::testing::ValuesIn(AllDcbCases()),
                         [](const auto& Info) { return Info.param.Name; });

TEST_F(OpenLinkTest, EmptyFlagsSendAFlagWordOfZeroFBinaryIncluded) {
  // A non-zero word is sent first so that the clearing below can be seen: bits 0, 8 and 15 give
  // 0x1 + 0x100 + 0x8000 = 0x8101.
  Link.SetFlags(TFlags{tfcBinary, tfcOutX, tfcD3});
  ASSERT_EQ(FlagWord(Device.applied_states().back()), 0x8101u);
  Link.SetFlags(TFlags{});
  const DCB Applied = Device.applied_states().back();
  EXPECT_EQ(FlagWord(Applied), 0u);
  // SetFlags does not add fBinary by itself; a caller who wants the bit set must include
  // tfcBinary.
  EXPECT_EQ(Applied.fBinary, 0u);
}

// A value the device refuses leaves the device as it was; the property keeps the new value.
TEST_F(OpenLinkTest, ARefusedSettingLeavesTheDeviceAsItWas) {
  struct Row {
    std::string Name;
    std::function<void()> Set;
    // Reads the property back, which takes the new value even though the device did not.
    std::function<bool()> Kept;
  };
  const std::vector<Row> Rows = {
      {"4 data bits", [this] { Link.SetDataBits(tdbFour); },
       [this] { return Link.DataBits() == tdbFour; }},
      {"1.5 stop bits with 8 data bits", [this] { Link.SetStopBits(tsbOnePointFive); },
       [this] { return Link.StopBits() == tsbOnePointFive; }},
  };
  // The rows share one link, and the second depends on the first being refused: the property then
  // says 4 data bits, but the device still has 8. SetStopBits starts from the device's DCB, so it
  // is the pair of 8 data bits and 1.5 stop bits that gets refused.
  for (const Row& R : Rows) {
    const DCB Before = DeviceState();
    const std::size_t Mark = Device.calls().size();
    const std::size_t Applied = Device.applied_states().size();
    R.Set();
    EXPECT_TRUE(R.Kept()) << R.Name;
    // The call log shows that the write was attempted, while the unchanged applied_states count
    // below shows that it was not accepted. Both are needed to tell a refusal from a setter that
    // never tried.
    EXPECT_EQ(CallsNamed(Device, Mark, {"GetCommState", "SetCommState"}),
              (std::vector<std::string>{"GetCommState", "SetCommState"}))
        << R.Name;
    EXPECT_EQ(Device.applied_states().size(), Applied) << R.Name << " was accepted";
    EXPECT_TRUE(SameBytes(DeviceState(), Before)) << R.Name;
  }
}

// Setters are not batched: each one goes to the device at once with its own read and write.
TEST_F(OpenLinkTest, FourSettingsCostFourReadsAndFourWrites) {
  const std::size_t Mark = Device.calls().size();
  Link.SetBaudRate(tbr19200);
  Link.SetParity(tpEven);
  Link.SetDataBits(tdbSeven);
  Link.SetStopBits(tsbTwo);
  EXPECT_EQ(
      CallsNamed(Device, Mark, {"GetCommState", "SetCommState"}),
      (std::vector<std::string>{"GetCommState", "SetCommState", "GetCommState", "SetCommState",
                                "GetCommState", "SetCommState", "GetCommState", "SetCommState"}));
  // The last write holds all four settings because each setter reads back what the one before it
  // wrote.
  const DCB Last = Device.applied_states().back();
  EXPECT_EQ(Last.BaudRate, 19200u);
  EXPECT_EQ(Last.Parity, EVENPARITY);
  EXPECT_EQ(Last.ByteSize, 7);
  EXPECT_EQ(Last.StopBits, TWOSTOPBITS);
}

// ---- Event mask ---------------------------------------------------------------------------------

class EventMaskTest : public OpenLinkTest,
                      public ::testing::WithParamInterface<std::pair<TCommEvent, DWORD>> {};

TEST_P(EventMaskTest, OneMemberGivesItsMaskValue) {
  const auto [Member, Mask] = GetParam();
  const std::size_t Mark = Device.calls().size();
  Link.SetEvents(TCommEvents{Member});
  EXPECT_TRUE(Link.Events() == TCommEvents{Member});
  // The mask is separate from the DCB, so a single SetCommMask is expected, with no read before
  // it.
  EXPECT_EQ(CallsNamed(Device, Mark, {"GetCommState", "SetCommState", "SetCommMask", "SetupComm"}),
            (std::vector<std::string>{"SetCommMask"}));
  EXPECT_EQ(Device.masks().back(), Mask);
}

// Thirteen rows, one for each ordinal that the all-events loop further down includes. The ordinal
// in the test name keeps the names unique.
INSTANTIATE_TEST_SUITE_P(
    Mapping, EventMaskTest,
    ::testing::Values(std::pair{tceBreak, EV_BREAK}, std::pair{tceCts, EV_CTS},
                      std::pair{tceDsr, EV_DSR}, std::pair{tceErr, EV_ERR},
                      std::pair{tceEvent1, EV_EVENT1}, std::pair{tceEvent2, EV_EVENT2},
                      std::pair{tcePErr, EV_PERR}, std::pair{tceRing, EV_RING},
                      std::pair{tceRlsd, EV_RLSD}, std::pair{tceRx80full, EV_RX80FULL},
                      std::pair{tceRxChar, EV_RXCHAR}, std::pair{tceRxFlag, EV_RXFLAG},
                      std::pair{tceTxEmpty, EV_TXEMPTY}),
    [](const auto& Info) { return "ordinal" + std::to_string(Info.param.first); });

TEST_F(OpenLinkTest, EventsReplaceTheWholeMaskDroppingTheReadWorkersErrBit) {
  // The read worker added EV_ERR to the (empty) mask StartComm applied.
  ASSERT_FALSE(Device.masks().empty());
  // SetUp has already waited for both workers, so the read worker's mask is in the log and is the
  // latest one.
  EXPECT_EQ(Device.masks().back(), EV_ERR);

  // The new mask is 0x1 | 0x4 = 0x5, without EV_ERR: SetEvents does not merge with what the worker
  // added, so a caller who still wants error events has to include tceErr.
  Link.SetEvents(TCommEvents{tceRxChar, tceTxEmpty});
  EXPECT_EQ(Device.masks().back(), EV_RXCHAR | EV_TXEMPTY);
  Link.SetEvents(TCommEvents{});
  EXPECT_EQ(Device.masks().back(), 0u);
  TCommEvents All;
  for (int Ordinal = 0; Ordinal < 13; ++Ordinal) {
    All.Include(static_cast<TCommEvent>(Ordinal));
  }
  Link.SetEvents(All);
  // The thirteen EV_ values are the separate bits 0x1 to 0x1000, so together they fill the low 13
  // bits: 0x1FFF.
  EXPECT_EQ(Device.masks().back(), 0x1FFFu);
}

// ---- Queue sizes, stored-only settings, Port ----------------------------------------------------

// Each queue-size setter sends both sizes, input first, the new value already in its field and
// the other one as stored (2048 by default).
struct QueueStep {
  // Selects which of the two setters the step calls.
  enum Which { Read, Write } Setter;
  WORD Value;
  win32ext::ScriptedQueueSizes Sent;  // what this step's SetupComm must carry
};

struct QueueCase {
  std::string Name;
  // Run in order on one link, so each step's expected sizes include what the earlier steps stored.
  std::vector<QueueStep> Steps;
};

void PrintTo(const QueueCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class QueueSizeTest : public OpenLinkTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(QueueSizeTest, EachSetterSendsBothSizesInputFirst) {
  const std::size_t SizesBefore = Device.queue_sizes().size();
  for (const QueueStep& Step : GetParam().Steps) {
    // Taken anew for each step, so the check below sees one SetupComm per setter and not the sum
    // of the sequence.
    const std::size_t Mark = Device.calls().size();
    if (Step.Setter == QueueStep::Read) {
      Link.SetReadBufferSize(Step.Value);
      EXPECT_EQ(Link.ReadBufferSize(), Step.Value);
    } else {
      Link.SetWriteBufferSize(Step.Value);
      EXPECT_EQ(Link.WriteBufferSize(), Step.Value);
    }
    EXPECT_EQ(
        CallsNamed(Device, Mark, {"SetupComm", "GetCommState", "SetCommState", "SetCommMask"}),
        std::vector<std::string>{"SetupComm"});
    const auto Sizes = Device.queue_sizes();
    ASSERT_FALSE(Sizes.empty());
    EXPECT_EQ(Sizes.back().in_queue, Step.Sent.in_queue) << "after setting " << Step.Value;
    EXPECT_EQ(Sizes.back().out_queue, Step.Sent.out_queue) << "after setting " << Step.Value;
  }
  // Exactly one SetupComm per step, also when the value is the one already stored: the setters do
  // not skip unchanged sizes.
  EXPECT_EQ(Device.queue_sizes().size(), SizesBefore + GetParam().Steps.size());
}

// Each case gets a new link, so it starts from 2048 for both sizes. In WriteThenRead, writing 100
// sends {2048, 100}, and reading 200 then sends {200, 100}, the second element being the stored
// write size.
INSTANTIATE_TEST_SUITE_P(
    Sequences, QueueSizeTest,
    ::testing::Values(
        QueueCase{"ReadAlone", {{QueueStep::Read, 4096, {4096, 2048}}}},
        QueueCase{"WriteAlone", {{QueueStep::Write, 512, {2048, 512}}}},
        QueueCase{"ReadThenWrite",
                  {{QueueStep::Read, 4096, {4096, 2048}}, {QueueStep::Write, 512, {4096, 512}}}},
        QueueCase{"WriteThenRead",
                  {{QueueStep::Write, 100, {2048, 100}}, {QueueStep::Read, 200, {200, 100}}}},
        QueueCase{"SameValueAgainStillSends",
                  {{QueueStep::Read, 2048, {2048, 2048}}, {QueueStep::Write, 2048, {2048, 2048}}}},
        QueueCase{"Extremes",
                  {{QueueStep::Read, 0, {0, 2048}}, {QueueStep::Write, 65535, {0, 65535}}}}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(OpenLinkTest, StoredOnlySettingsAndPortNeverTouchTheDevice) {
  const std::size_t Mark = Device.calls().size();
  Link.SetRxFullCount(7);
  Link.SetTxLowCount(9);
  Link.SetPort(tptFive);
  Link.SetCommsLogFileName("");
  // The list also covers time-outs and purging, so it spans the DCB, mask, queue and buffer calls.
  // An empty result means that none of them was made.
  EXPECT_EQ(CallsNamed(Device, Mark,
                       {"GetCommState", "SetCommState", "SetCommMask", "SetupComm",
                        "SetCommTimeouts", "PurgeComm"}),
            std::vector<std::string>{});
  EXPECT_EQ(Link.RxFullCount(), 7);
  EXPECT_EQ(Link.TxLowCount(), 9);
  EXPECT_EQ(Link.Port(), tptFive);
  // Still open on COM3: the new port waits for the next StartComm.
  EXPECT_FALSE(Link.StartComm());
  EXPECT_EQ(Device.opens(), 1);
}

// ---- Closed
// ---------------------------------------------------------------------------------------

class ClosedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32ext::clear_faults();
    // The device is attached but Link is not started, so a test can show that nothing is opened
    // and later call StartComm on the same pair.
    ASSERT_TRUE(Device.link_as("COM4"));
    Link.SetPort(tptFour);
  }
  void TearDown() override {
    // Also runs for a link that a test has left closed, so StopComm has to tolerate having nothing
    // to stop.
    Link.StopComm();
    PumpPending();
  }

  // Called only while the link is closed, so the order here sends nothing. What matters is
  // StartComm's own order: it applies the 5 data bits before the 1.5 stop bits.
  void SetEverything() {
    Link.SetBaudRate(tbr115200);
    Link.SetParity(tpMark);
    Link.SetDataBits(tdbFive);  // 1.5 stop bits go only with 5 data bits
    Link.SetStopBits(tsbOnePointFive);
    Link.SetWriteBufferSize(100);
    Link.SetReadBufferSize(200);
    Link.SetRxFullCount(1);
    Link.SetTxLowCount(2);
    Link.SetXonLim(300);
    Link.SetXoffLim(400);
    Link.SetEvents(TCommEvents{tceRing});
    Link.SetFlags(TFlags{tfcOutX, tfcInX});
  }

  commtest::Watchdog Dog{60s, "closed-link test"};
  commtest::PortMap Map;
  win32ext::ScriptedDevice Device;
  TSerialLink Link{nullptr};
};

TEST_F(ClosedLinkTest, SettersTouchNothingWhileClosedAndKeepTheirValues) {
  SetEverything();
  EXPECT_EQ(Device.opens(), 0);
  // The whole log must be empty, so even a harmless GetCommState from a setter would fail here.
  EXPECT_TRUE(Device.calls().empty());
  EXPECT_TRUE(Device.queue_sizes().empty());
  EXPECT_EQ(Link.BaudRate(), tbr115200);
  EXPECT_EQ(Link.Parity(), tpMark);
  EXPECT_EQ(Link.DataBits(), tdbFive);
  EXPECT_EQ(Link.StopBits(), tsbOnePointFive);
  EXPECT_EQ(Link.WriteBufferSize(), 100);
  EXPECT_EQ(Link.ReadBufferSize(), 200);
  EXPECT_EQ(Link.RxFullCount(), 1);
  EXPECT_EQ(Link.TxLowCount(), 2);
  EXPECT_EQ(Link.XonLim(), 300);
  EXPECT_EQ(Link.XoffLim(), 400);
  EXPECT_TRUE(Link.Events() == TCommEvents{tceRing});
  EXPECT_TRUE(Link.Flags() == (TFlags{tfcOutX, tfcInX}));

  // Also after a stop: closed again, nothing reaches the device.
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  Link.StopComm();
  // The workers and the close may still be making device calls when StopComm returns, so the Mark
  // waits for the closed handle; otherwise those calls would look like the setters'.
  ASSERT_TRUE(Device.wait_closed(10s));
  const std::size_t Mark = Device.calls().size();
  SetEverything();
  EXPECT_EQ(Device.calls().size(), Mark);
  // Still empty after a full start and stop, which shows that StartComm does not send the stored
  // queue sizes either.
  EXPECT_TRUE(Device.queue_sizes().empty());
  EXPECT_EQ(Device.opens(), 1);
}

// StartComm applies the time-outs, then BaudRate, Parity, DataBits, StopBits (one read-modify-write
// each, in that order) and Events; not Flags, XonLim, XoffLim or the queue sizes.
TEST_F(ClosedLinkTest, StartCommAppliesTheLineSettingsInOrderAndNothingElse) {
  SetEverything();
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_event_pending(10s));

  const auto Timeouts = Device.timeouts();
  ASSERT_EQ(Timeouts.size(), 1u);
  // With both read totals at 0, a read waits without limit for its first byte and then completes
  // once 250 ms pass between bytes. The zero write values mean that writes have no time-out.
  EXPECT_EQ(Timeouts[0].ReadIntervalTimeout, 250u);
  EXPECT_EQ(Timeouts[0].ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(Timeouts[0].ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(Timeouts[0].WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(Timeouts[0].WriteTotalTimeoutConstant, 0u);

  // Searched from 0 because the whole start-up is under test. SetCommMask is left out of the names
  // since the read worker sends one too; the mask is checked separately below.
  EXPECT_EQ(CallsNamed(Device, 0, {"SetCommTimeouts", "GetCommState", "SetCommState", "SetupComm"}),
            (std::vector<std::string>{"SetCommTimeouts", "GetCommState", "SetCommState",
                                      "GetCommState", "SetCommState", "GetCommState",
                                      "SetCommState", "GetCommState", "SetCommState"}));
  const auto States = Device.applied_states();
  // Fatal because the checks below index States[0] to States[3]. Four accepted writes also mean
  // that the device refused none of the settings.
  ASSERT_EQ(States.size(), 4u);
  // Each write carries the settings applied so far and the device's own values for the rest.
  EXPECT_EQ(States[0].BaudRate, 115200u);
  // The unequal checks prove the order: each write must not yet hold the setting that the next one
  // brings.
  EXPECT_NE(States[0].Parity, MARKPARITY);
  EXPECT_EQ(States[1].Parity, MARKPARITY);
  EXPECT_NE(States[1].ByteSize, 5);
  EXPECT_EQ(States[2].ByteSize, 5);
  EXPECT_NE(States[2].StopBits, ONE5STOPBITS);
  // Accepted only because States[2] had already put ByteSize 5 in the device; with the two setters
  // the other way round, 1.5 stop bits would have met the old data bits.
  EXPECT_EQ(States[3].StopBits, ONE5STOPBITS);
  EXPECT_EQ(States[3].BaudRate, 115200u);
  EXPECT_EQ(States[3].Parity, MARKPARITY);
  // Flags and the limits set while closed did not go with them.
  EXPECT_NE(States[3].XonLim, 300);
  EXPECT_NE(States[3].XoffLim, 400);
  // Bits 8 and 9 make this word 0x300, the value that the last check expects once the flags are
  // set while open. Adding 0u makes the comparison unsigned.
  EXPECT_NE(FlagWord(States[3]), TFlags({tfcOutX, tfcInX}).Word() + 0u);
  // The first mask is the stored Events (the read worker's own SetCommMask comes after it).
  ASSERT_FALSE(Device.masks().empty());
  // The first mask, not the last, because the read worker's later SetCommMask would otherwise be
  // the one compared.
  EXPECT_EQ(Device.masks().front(), EV_RING);

  // Set again while open, they do reach the device.
  Link.SetXonLim(300);
  EXPECT_EQ(Device.applied_states().back().XonLim, 300);
  Link.SetFlags(TFlags{tfcOutX, tfcInX});
  EXPECT_EQ(FlagWord(Device.applied_states().back()), 0x300u);
}

}  // namespace
