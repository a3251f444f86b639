// The request rules of a port handle, driven as a table: each row starts requests, delivers bytes,
// lets the device take output, purges, cancels or closes a request's event at given moments, and
// lists every completion its owner sees (when its event is to be set, the bytes, the status). The
// rules are given the time, so the rows run without sleeping and to the millisecond.
#include "serial/port_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <ostream>
#include <set>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using win32::serial::Clock;
using win32::serial::kFailedStatus;
using win32::serial::Landed;
using win32::serial::Millis;
using win32::serial::PortRequest;
using win32::serial::PortRules;
using win32::serial::Received;
using win32::serial::RequestPtr;
using win32::serial::Sent;

constexpr DWORD kMax = MAXDWORD;
constexpr DWORD kAborted = ERROR_OPERATION_ABORTED;

// One thing that happens at a moment, in milliseconds from the start of the row.
struct Step {
  enum class Op {
    kRead,
    kWrite,
    kArrive,
    kWritable,
    kPurge,
    kCancel,
    kCloseEvent,
    kStall,
    kEndRead
  };
  long at;
  Op op;
  std::string bytes;   // kArrive
  DWORD n = 0;         // kRead, kWrite: size; kWritable: bytes the device takes; kPurge: flags
  bool other = false;  // kRead, kWrite, kCancel: started (cancelled) by another thread;
                       // kStall: the device holds its reads from now on (false: lets go)
  int request = 0;     // kCloseEvent: the request (in the order started) whose event closes
};

Step read(long at, DWORD size, bool other_thread = false) {
  return {at, Step::Op::kRead, {}, size, other_thread};
}
Step write(long at, DWORD size) {
  return {at, Step::Op::kWrite, {}, size};
}
Step arrive(long at, std::string bytes) {
  return {at, Step::Op::kArrive, std::move(bytes)};
}
Step writable(long at, DWORD bytes) {
  return {at, Step::Op::kWritable, {}, bytes};
}
Step purge(long at, DWORD flags) {
  return {at, Step::Op::kPurge, {}, flags};
}
Step cancel(long at, bool from_other_thread = false) {
  return {at, Step::Op::kCancel, {}, 0, from_other_thread};
}
Step close_event(long at, int request) {
  return {at, Step::Op::kCloseEvent, {}, 0, false, request};
}
Step stall_reads(long at, bool stalled) {
  return {at, Step::Op::kStall, {}, 0, stalled};
}
Step end_read(long at) {
  return {at, Step::Op::kEndRead, {}};
}

// What a request's owner sees when its event is set: the moment, the request (in the order
// started), InternalHigh and the read bytes (a write's are the first `bytes` of what it gave),
// and the Win32 code in Internal (0: success).
struct Completion {
  long at;
  int request;
  DWORD bytes;
  std::string data;
  DWORD error;
  bool operator==(const Completion&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Completion& c) {
  return out << "{at " << c.at << " ms, request " << c.request << ", " << c.bytes << " bytes \""
             << c.data << "\", error " << c.error << "}";
}

Completion read_ends(long at, int request, std::string data, DWORD error = 0) {
  const auto bytes = static_cast<DWORD>(data.size());
  return {at, request, bytes, std::move(data), error};
}
Completion write_ends(long at, int request, DWORD bytes, DWORD error = 0) {
  return {at, request, bytes, {}, error};
}

struct Row {
  const char* name;
  COMMTIMEOUTS timeouts;  // Interval, read multiplier, read constant, write multiplier, constant
  std::vector<Step> steps;
  std::vector<Completion> completions;  // in the order they happen; requests not listed stay
                                        // pending, or were given up by their owner
};

// The engine's part around the rules: it keeps the clock, plays the device (bytes it takes while
// it is writable), collects the events the rules say to set, and owns the requests' memory.
// Bytes reach the rules the way a device gives them: through received(), or, for a device that
// takes its bytes as they are, put where landing() says (received() again when it says nowhere).
enum class Arrival { kReceived, kLanded };

class Harness {
 public:
  explicit Harness(const COMMTIMEOUTS& timeouts, Arrival arrival = Arrival::kReceived)
      : rules_(DCB{}, [this](HANDLE event) { return closed_.contains(event); }), arrival_(arrival) {
    rules_.set_timeouts(timeouts);
  }

  std::vector<Completion> run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      run_timers_until(step.at);
      apply(step);
    }
    run_timers_until(kHorizon);
    return seen_;
  }

  // Requests given up by their owner: nothing of theirs is written, whatever they ended with.
  void expect_orphans_untouched() const {
    for (const Owned& o : owned_) {
      if (!closed_.contains(o.overlapped->hEvent))
        continue;
      EXPECT_EQ(o.overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
      EXPECT_EQ(o.buffer, std::string(o.buffer.size(), kUnwritten));
    }
  }

 private:
  static constexpr long kHorizon = 1'000'000;
  static constexpr char kUnwritten = '.';

  struct Owned {
    std::unique_ptr<OVERLAPPED> overlapped;
    std::string buffer;  // a read's destination, a write's source
  };

  static PortRules::Time at(long ms) { return PortRules::Time{} + Millis(ms); }

  // Deadlines first when one falls on a step's moment, as the I/O thread serves its timers
  // before it looks at the device.
  // A deadline that serving at its moment does not pass is a rule that never ends its request.
  void run_timers_until(long until) {
    while (auto next = rules_.next_deadline()) {
      const long ms = std::chrono::duration_cast<Millis>(*next - at(0)).count();
      if (ms > until)
        return;
      if (ms <= last_served_) {
        ADD_FAILURE() << "the deadline at " << ms << " ms stays after it was served";
        return;
      }
      serve(ms);
    }
  }

  void apply(const Step& step) {
    const long t = step.at;
    switch (step.op) {
      case Step::Op::kRead:
      case Step::Op::kWrite: {
        const bool is_read = step.op == Step::Op::kRead;
        Owned& o = owned_.emplace_back();
        o.overlapped = std::make_unique<OVERLAPPED>();
        // Each request's event gets a handle value of its own.
        o.overlapped->hEvent = reinterpret_cast<HANDLE>(std::uintptr_t{0x1000} + owned_.size());
        o.buffer = is_read ? std::string(step.n, kUnwritten) : payload(step.n);
        auto request = std::make_shared<PortRequest>(
            is_read ? PortRequest::Kind::kRead : PortRequest::Kind::kWrite, o.overlapped.get());
        request->size = step.n;
        if (step.other)
          request->issuer = std::thread::id{};
        if (is_read) {
          request->read_to = o.buffer.data();
          rules_.start_read(request);
        } else {
          request->write_from = o.buffer.data();
          rules_.start_write(request);
        }
        break;
      }
      case Step::Op::kArrive:
        if (arrival_ == Arrival::kLanded && land(step.bytes, at(t)))
          break;
        [[fallthrough]];
      case Step::Op::kStall:
      case Step::Op::kEndRead: {
        // Every receive says whether the device holds its reads, as a device does.
        if (step.op == Step::Op::kStall)
          reads_stalled_ = step.other;
        Received in;
        in.bytes = step.bytes;
        in.reads_stalled = reads_stalled_;
        in.end_read = step.op == Step::Op::kEndRead;
        rules_.received(std::move(in), at(t));
        break;
      }
      case Step::Op::kWritable:
        room_ += step.n;
        rules_.writable();
        break;
      case Step::Op::kPurge:
        rules_.purge(step.n);
        break;
      case Step::Op::kCancel:
        rules_.cancel(step.other ? std::thread::id{} : std::this_thread::get_id());
        break;
      case Step::Op::kCloseEvent:
        closed_.insert(owned_.at(step.request).overlapped->hEvent);
        return;
    }
    serve(t);
  }

  // One turn of the engine at `ms`, as SerialFile serves the rules.
  void serve(long ms) {
    last_served_ = ms;
    const auto now = at(ms);
    rules_.advance(now);
    while (auto out = rules_.output(now)) {
      const std::size_t taken = std::min(room_, out->size);
      room_ -= taken;
      Sent sent;
      sent.bytes = taken;
      sent.wait_writable = taken < out->size;
      rules_.taken(sent, now);
    }
    for (const auto& [request, event] : rules_.take_signals()) {
      const auto index = static_cast<int>(
          std::find_if(owned_.begin(), owned_.end(),
                       [&](const Owned& o) { return o.overlapped.get() == request->overlapped; }) -
          owned_.begin());
      const Owned& o = owned_.at(index);
      EXPECT_EQ(event, o.overlapped->hEvent);
      const ULONG_PTR status = o.overlapped->Internal;
      const auto bytes = static_cast<DWORD>(o.overlapped->InternalHigh);
      const bool is_read = request->kind == PortRequest::Kind::kRead;
      seen_.push_back({ms, index, bytes, is_read ? o.buffer.substr(0, bytes) : std::string(),
                       static_cast<DWORD>(status & ~kFailedStatus)});
    }
  }

  // What a device that takes bytes as they are does: fills the landing in order, first part
  // first. False when the rules want the bytes through received().
  bool land(const std::string& bytes, PortRules::Time now) {
    const auto landing = rules_.landing();
    if (!landing)
      return false;
    const std::size_t first = std::min(bytes.size(), landing->first_size);
    const std::size_t rest = bytes.size() - first;
    // The rows deliver far less than the input buffer holds.
    EXPECT_LE(rest, landing->second_size) << "more bytes than the landing has room for";
    std::copy_n(bytes.begin(), first, landing->first);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                std::min(rest, landing->second_size), landing->second);
    rules_.landed(Landed{first + std::min(rest, landing->second_size), 0}, now);
    return true;
  }

  static std::string payload(DWORD size) {
    std::string bytes(size, '\0');
    for (DWORD i = 0; i < size; ++i)
      bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
  }

  PortRules rules_;
  const Arrival arrival_;
  std::set<HANDLE> closed_;
  std::deque<Owned> owned_;  // stays put: the rules hold pointers into it
  long last_served_ = -1;
  bool reads_stalled_ = false;
  std::size_t room_ = 0;  // bytes the device takes before it is full
  std::vector<Completion> seen_;
};

std::string row_name(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

class PortRulesTable : public ::testing::TestWithParam<Row> {};

TEST_P(PortRulesTable, Completions) {
  const Row& row = GetParam();
  Harness harness(row.timeouts);
  EXPECT_EQ(harness.run(row.steps), row.completions);
  harness.expect_orphans_untouched();
}

// The same rows with the bytes put straight into the head read's buffer where the rules allow it:
// what every request's owner sees is the same.
TEST_P(PortRulesTable, CompletionsWhenBytesLandWhereTheyGo) {
  const Row& row = GetParam();
  Harness harness(row.timeouts, Arrival::kLanded);
  EXPECT_EQ(harness.run(row.steps), row.completions);
  harness.expect_orphans_untouched();
}

// ---- Read total time-out: multiplier x bytes + constant, from the start of the read.
INSTANTIATE_TEST_SUITE_P(
    ReadTotal, PortRulesTable,
    ::testing::Values(
        Row{"ConstantAloneEndsWithNothing",
            {0, 0, 100, 0, 0},
            {read(0, 8)},
            {read_ends(100, 0, "")}},
        Row{"MultiplierTimesBytes", {0, 20, 0, 0, 0}, {read(0, 5)}, {read_ends(100, 0, "")}},
        Row{"MultiplierAndConstant",
            {0, 10, 100, 0, 0},
            {read(0, 8), arrive(50, "abc")},
            {read_ends(180, 0, "abc")}},
        Row{"FromTheStartOfTheRead",
            {0, 10, 100, 0, 0},
            {read(40, 8), arrive(60, "ab")},
            {read_ends(220, 0, "ab")}},
        Row{"AllBytesInEndItEarly",
            {0, 10, 100, 0, 0},
            {read(0, 3), arrive(50, "ab"), arrive(70, "cde")},
            {read_ends(70, 0, "abc")}},
        Row{"TotalEndsAStreamTheIntervalNeverWould",
            {30, 0, 200, 0, 0},
            {read(0, 64), arrive(10, "1"), arrive(35, "2"), arrive(60, "3"), arrive(85, "4"),
             arrive(110, "5"), arrive(135, "6"), arrive(160, "7"), arrive(185, "8"),
             arrive(210, "9")},
            {read_ends(200, 0, "12345678")}},
        Row{"NoTimeOutsWaitForEveryByte",
            {0, 0, 0, 0, 0},
            {read(0, 4), arrive(5000, "ab"), arrive(90000, "cd")},
            {read_ends(90000, 0, "abcd")}},
        Row{"BytesBeyondAFullReadWaitForTheNext",
            {0, 0, 0, 0, 0},
            {read(0, 4), arrive(10, "abcdef"), read(20, 4), arrive(30, "gh"), read(40, 2),
             arrive(50, "ijk")},
            {read_ends(10, 0, "abcd"), read_ends(30, 1, "efgh"), read_ends(50, 2, "ij")}}),
    row_name);

// ---- Read interval: armed by the first byte, restarted by every later one.
INSTANTIATE_TEST_SUITE_P(
    ReadInterval, PortRulesTable,
    ::testing::Values(Row{"NotArmedBeforeTheFirstByte",
                          {50, 0, 0, 0, 0},
                          {read(0, 16), arrive(1000, "A")},
                          {read_ends(1050, 0, "A")}},
                      Row{"RestartedByEveryBurst",
                          {100, 0, 0, 0, 0},
                          {read(0, 64), arrive(500, "AT"), arrive(560, "I3"), arrive(620, "\r"),
                           arrive(680, "\n")},
                          {read_ends(780, 0, "ATI3\r\n")}},
                      Row{"RestartedByEachOfManyShortBursts",
                          {50, 0, 0, 0, 0},
                          {read(0, 64), arrive(10, "a"), arrive(40, "b"), arrive(70, "c"),
                           arrive(100, "d"), arrive(130, "e")},
                          {read_ends(180, 0, "abcde")}},
                      Row{"AGapLongerThanTheIntervalEndsIt",
                          {50, 0, 0, 0, 0},
                          {read(0, 64), arrive(10, "ab"), arrive(40, "cd"), arrive(200, "ef"),
                           read(300, 64)},
                          {read_ends(90, 0, "abcd"), read_ends(350, 1, "ef")}},
                      Row{"WithATotalWhicheverComesFirst",
                          {40, 0, 150, 0, 0},
                          {read(0, 64), arrive(20, "x"), arrive(50, "y"), arrive(80, "z"),
                           arrive(110, "w"), arrive(140, "v")},
                          {read_ends(150, 0, "xyzwv")}},
                      Row{"MaxIntervalWithAConstantWaitsForTheConstant",
                          {kMax, 0, 300, 0, 0},
                          {read(0, 64), arrive(10, "ab"), arrive(250, "cd")},
                          {read_ends(300, 0, "abcd")}}),
    row_name);

// ---- The MAXDWORD cases.
INSTANTIATE_TEST_SUITE_P(ReadMaxdword, PortRulesTable,
                         ::testing::Values(Row{"IntervalAloneReturnsAtOnceEmpty",
                                               {kMax, 0, 0, 0, 0},
                                               {read(0, 10)},
                                               {read_ends(0, 0, "")}},
                                           Row{"IntervalAloneReturnsWhatIsBuffered",
                                               {kMax, 0, 0, 0, 0},
                                               {arrive(0, "xy"), read(5, 10), arrive(6, "z")},
                                               {read_ends(5, 0, "xy")}},
                                           Row{"FirstByteEndsIt",
                                               {kMax, kMax, 300, 0, 0},
                                               {read(0, 10), arrive(120, "q"), arrive(130, "r")},
                                               {read_ends(120, 0, "q")}},
                                           Row{"BufferedBytesEndItAtOnce",
                                               {kMax, kMax, 300, 0, 0},
                                               {arrive(0, "ab"), read(5, 10)},
                                               {read_ends(5, 0, "ab")}},
                                           Row{"NothingEndsItAtTheConstant",
                                               {kMax, kMax, 300, 0, 0},
                                               {read(10, 10), arrive(400, "late")},
                                               {read_ends(310, 0, "")}}),
                         row_name);

// ---- Write total time-out: multiplier x bytes + constant; a write ending by it succeeds with
// what the device took.
INSTANTIATE_TEST_SUITE_P(
    WriteTotal, PortRulesTable,
    ::testing::Values(
        Row{"TakenAtOnce",
            {0, 0, 0, 10, 100},
            {writable(0, 64), write(0, 20)},
            {write_ends(0, 0, 20)}},
        Row{"MultiplierAndConstant",
            {0, 0, 0, 10, 100},
            {writable(0, 5), write(0, 20)},
            {write_ends(300, 0, 5)}},
        Row{"WhatTheDeviceTakesMeanwhileCounts",
            {0, 0, 0, 10, 100},
            {writable(0, 5), write(0, 20), writable(50, 5), writable(120, 5)},
            {write_ends(300, 0, 15)}},
        Row{"MultiplierAlone",
            {0, 0, 0, 20, 0},
            {writable(0, 3), write(0, 10)},
            {write_ends(200, 0, 3)}},
        Row{"ConstantAlone", {0, 0, 0, 0, 250}, {write(0, 8)}, {write_ends(250, 0, 0)}},
        Row{"NoTimeOutsWaitForTheDevice",
            {0, 0, 0, 0, 0},
            {write(0, 4), writable(70000, 4)},
            {write_ends(70000, 0, 4)}},
        Row{"AQueuedWriteTimesFromReachingTheHead",
            {0, 0, 0, 10, 50},
            {writable(0, 2), write(0, 4), write(0, 6)},
            {write_ends(90, 0, 2), write_ends(200, 1, 0)}}),
    row_name);

// ---- Ending early: purges, cancels, a request whose owner closed its event.
INSTANTIATE_TEST_SUITE_P(
    EndingEarly, PortRulesTable,
    ::testing::Values(
        Row{"PurgeRxAbortEndsPendingReadsWithTheirBytes",
            {0, 0, 0, 0, 0},
            {read(0, 8), read(0, 8), arrive(10, "abc"), purge(20, PURGE_RXABORT)},
            {read_ends(20, 0, "abc", kAborted), read_ends(20, 1, "", kAborted)}},
        Row{"PurgeRxClearEmptiesTheBufferOnly",
            {0, 0, 0, 0, 0},
            {arrive(0, "old"), purge(5, PURGE_RXCLEAR), read(10, 3), arrive(20, "new")},
            {read_ends(20, 0, "new")}},
        Row{"PurgeTxAbortEndsPendingWrites",
            {0, 0, 0, 0, 0},
            {writable(0, 2), write(0, 6), write(0, 6), read(0, 4), purge(30, PURGE_TXABORT)},
            {write_ends(30, 0, 2, kAborted), write_ends(30, 1, 0, kAborted)}},
        Row{"CancelEndsTheCallersRequests",
            {0, 0, 0, 0, 0},
            {read(0, 8), write(0, 4), arrive(10, "ab"), cancel(40)},
            {read_ends(40, 0, "ab", kAborted), write_ends(40, 1, 0, kAborted)}},
        Row{"CancelPassesOtherThreadsRequestsBy",
            {0, 0, 100, 0, 0},
            {read(0, 8, true), cancel(40)},
            {read_ends(100, 0, "")}},
        Row{"CancelFromAnotherThreadPassesTheCallersBy",
            {0, 0, 100, 0, 0},
            {read(0, 8), cancel(40, true)},
            {read_ends(100, 0, "")}},
        Row{"GivenUpReadLeavesItsBytesToTheNext",
            {0, 0, 0, 0, 0},
            {read(0, 4), close_event(5, 0), read(6, 4), arrive(10, "abcd")},
            {read_ends(10, 1, "abcd")}},
        Row{"GivenUpReadIsNotSignalledWhenPurged",
            {0, 0, 0, 0, 0},
            {read(0, 4), close_event(20, 0), read(30, 4), purge(40, PURGE_RXABORT)},
            {read_ends(40, 1, "", kAborted)}},
        Row{"TheDeviceEndsAReadWithWhatItHas",
            {0, 0, 0, 0, 0},
            {read(0, 8), arrive(10, "ab"), end_read(20)},
            {read_ends(20, 0, "ab")}},
        Row{"AStalledReadIsNeitherServedTimedNorPurged",
            {0, 0, 100, 0, 0},
            {read(0, 4), stall_reads(10, true), arrive(20, "ab"), purge(150, PURGE_RXABORT),
             cancel(160), stall_reads(300, false)},
            {read_ends(300, 0, "ab")}},
        Row{"GivenUpReadEndsUnseenAtItsTimeOut",
            {0, 0, 50, 0, 0},
            {read(0, 4), close_event(20, 0), read(30, 4), arrive(60, "xy")},
            {read_ends(100, 1, "xy")}}),
    row_name);

}  // namespace
