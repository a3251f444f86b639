/*
 * Plays benchmark rows by pairing a peer process with a pseudo-terminal far end and timing both
 * sides. Each row method starts the peer, waits for its "ready" line, drives or watches the far
 * end, and then reads report lines whose first word is their kind. Failures along the way become
 * missing measurements with a reason. Time stamps in the reports are subtracted from or compared
 * with MonotonicClock readings, so the peer must stamp with the same clock. RunMedians then merges
 * repeated runs into one figure per metric.
 */
#include "RowRunner.h"

#include "FarEnd.h"
#include "MonotonicClock.h"
#include "PeerProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double mib = 1024.0 * 1024.0;

// A started peer with its far end, or why it could not be started.
struct Session {
  // Declared before `peer`, so it is destroyed after it: the peer is ended and reaped while the
  // far end still exists.
  std::optional<FarEnd> far;
  std::unique_ptr<PeerProcess> peer;
  // Says why when `peer` is null.
  std::string failure;
};

// The words of one report line: its kind first.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) {
    out.push_back(w);
  }
  return out;
}

// Gives the text after the first space with its spacing kept, so "refused no such rate" yields "no
// such rate"; a line of one word yields an empty string.
std::string rest_after_kind(const std::string& line) {
  const auto space = line.find(' ');
  return space == std::string::npos ? std::string() : line.substr(space + 1);
}

// Waits for a line of `kind`; a refusal or an error ends the wait with its text in *failure.
std::optional<std::vector<std::string>> expect(PeerProcess& peer, const std::string& kind,
                                               Clock::time_point deadline, std::string* failure) {
  // Lines of other kinds are skipped, and the deadline covers the whole wait, so they do not
  // extend it.
  for (;;) {
    const auto line = peer.read_line(deadline);
    if (!line) {
      *failure = "no '" + kind + "' from the peer in time";
      return std::nullopt;
    }
    auto w = words(*line);
    if (w.empty()) {
      continue;
    }
    if (w[0] == kind) {
      return w;
    }
    if (w[0] == "refused") {
      *failure = "refused: " + rest_after_kind(*line);
      return std::nullopt;
    }
    if (w[0] == "error") {
      *failure = "error: " + rest_after_kind(*line);
      return std::nullopt;
    }
  }
}

// Starts the peer with `args` after its program and waits for it to be ready; null (and why in
// *failure) when it cannot start or refuses.
std::unique_ptr<PeerProcess> launch(const PeerProgram& peer, const std::vector<std::string>& args,
                                    const std::string& stderr_path, std::string* failure) {
  // Checked first, so a program known to be absent is reported with its own reason and nothing is
  // forked.
  if (!peer.unavailable.empty()) {
    *failure = peer.unavailable;
    return nullptr;
  }
  std::unique_ptr<PeerProcess> process;
  try {
    std::vector<std::string> argv = peer.prefix;
    argv.insert(argv.end(), args.begin(), args.end());
    process = std::make_unique<PeerProcess>(argv, std::vector<std::string>{}, stderr_path);
  } catch (const std::exception& e) {
    *failure = e.what();
    return nullptr;
  }
  // A failed exec also ends up here: the child exits, its pipe closes and no "ready" line arrives.
  // Returning null then destroys `process`, which ends a peer that is still running.
  if (!expect(*process, "ready", Clock::now() + seconds(20), failure)) {
    return nullptr;
  }
  return process;
}

// Fills `s` in place: the far end is not movable.
void start(Session& s, const PeerProgram& peer, const std::vector<std::string>& row_args,
           const std::string& stderr_path) {
  try {
    s.far.emplace();
  } catch (const std::exception& e) {
    s.failure = e.what();
    return;
  }
  // The port's path goes in right after the row's name, so {"tx", "1000", "100"} becomes tx, path,
  // 1000, 100. row_args must hold at least the name.
  std::vector<std::string> args = {row_args.front(), s.far->slave_path()};
  args.insert(args.end(), row_args.begin() + 1, row_args.end());
  s.peer = launch(peer, args, stderr_path, &s.failure);
}

std::int64_t to_int(const std::string& text) {
  return std::stoll(text);
}

std::uint64_t pattern_sum(const std::string& data) {
  std::uint64_t sum = 0;
  for (const char c : data) {
    // The cast matters where char is signed: a byte of 200 would otherwise add -56.
    sum += static_cast<unsigned char>(c);
  }
  return sum;
}

// Every byte value appears, XON, XOFF, CR, LF and NUL among them, so a peer that does not set
// the line fully raw loses or changes bytes and the sum tells. 251 is prime: no block lines up.
std::string stream_pattern(std::size_t bytes) {
  std::string data(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    data[i] = static_cast<char>(i % 251);
  }
  return data;
}

// Takes the nearest rank, so the result is a sample that was really measured, never an average.
// For p = 0.5, five samples give rank 3, the middle one, and four give rank 2, the lower of the
// middle two. For p = 0.99, fifty samples give rank 50, the largest. `samples` must not be empty;
// it is passed by value because it gets sorted.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// Gives each metric of a row the same reason, so a row that fails early still fills all its cells.
RowRunner::Results all_missing(std::initializer_list<Metric> metrics, const std::string& why) {
  RowRunner::Results r;
  for (const Metric m : metrics) {
    r[m] = Measurement::missing(why);
  }
  return r;
}

}  // namespace

RowRunner::RowRunner(RowSettings settings, std::string scratch_folder)
    : settings_(settings), scratch_(std::move(scratch_folder)) {}

// Figures pile up per metric, while for remarks and failure reasons the latest one replaces the
// earlier.
void RunMedians::add(const RowRunner::Results& run) {
  for (const auto& [metric, m] : run) {
    if (m.value) {
      values_[metric].push_back(*m.value);
      if (!m.note.empty()) {
        remarks_[metric] = m.note;
      }
    } else {
      failures_[metric] = m.note;
    }
  }
}

RowRunner::Results RunMedians::medians() const {
  RowRunner::Results out;
  // Failures go in first and the loop below skips metrics already present, so one failed run
  // outweighs any number of figures.
  for (const auto& [metric, why] : failures_) {
    out[metric] = Measurement::missing(why);
  }
  for (const auto& [metric, v] : values_) {
    if (out.count(metric) == 0) {
      const auto remark = remarks_.find(metric);
      // The list holds at least one value, as percentile needs, because add creates it by
      // appending to it.
      out[metric] = Measurement{percentile(v, 0.5),
                                remark == remarks_.end() ? std::string() : remark->second};
    }
  }
  return out;
}

std::string RowRunner::stderr_path(const PeerProgram& peer, const std::string& row) const {
  std::string name = peer.name;
  // Only the peer's name is changed: "Boost.Asio" in row "rx" gives Boost-Asio-rx.stderr. A later
  // run of the same row and peer overwrites the file, since PeerProcess opens it with truncation.
  std::replace(name.begin(), name.end(), '.', '-');
  return scratch_ + "/" + name + "-" + row + ".stderr";
}

RowRunner::Results RowRunner::rx_throughput(const PeerProgram& peer) const {
  const std::size_t bytes = settings_.stream_bytes;
  Session s;
  start(s, peer, {"rx", std::to_string(bytes)}, stderr_path(peer, "rx"));
  if (!s.peer) {
    return all_missing({Metric::rx_throughput}, s.failure);
  }
  const std::string data = stream_pattern(bytes);
  // Taken before the first byte is written, so the figure covers the whole transfer up to the
  // peer's own stamp in its "done" line.
  const std::int64_t t0 = MonotonicClock::now_ns();
  std::size_t written = 0;
  if (!s.far->write_all(data, Clock::now() + seconds(120), &written)) {
    return all_missing({Metric::rx_throughput},
                       "far end stalled after " + std::to_string(written) + " bytes");
  }
  std::string failure;
  const auto done = expect(*s.peer, "done", Clock::now() + seconds(60), &failure);
  // The line must hold the kind, the end stamp in nanoseconds and the byte sum.
  if (!done || done->size() < 3) {
    return all_missing({Metric::rx_throughput}, failure);
  }
  const double elapsed_s = static_cast<double>(to_int((*done)[1]) - t0) / 1e9;
  // For example, 64 MiB in 0.5 s gives 128 MiB/s.
  Measurement m = Measurement::of(static_cast<double>(bytes) / elapsed_s / mib);
  // The rate is still reported when the sums differ, with a note to mark it.
  if (std::stoull((*done)[2]) != pattern_sum(data)) {
    m.note = "bytes changed on the way (sum differs)";
  }
  return {{Metric::rx_throughput, m}};
}

RowRunner::Results RowRunner::tx_throughput(const PeerProgram& peer) const {
  const std::size_t bytes = settings_.stream_bytes;
  Session s;
  start(s, peer, {"tx", std::to_string(bytes), std::to_string(settings_.block_bytes)},
        stderr_path(peer, "tx"));
  if (!s.peer) {
    return all_missing({Metric::tx_throughput}, s.failure);
  }
  std::uint64_t sum = 0;
  std::int64_t last_ns = 0;
  // The far end is drained before the report is read: a "start" line written meanwhile waits in
  // the pipe, while a peer whose terminal buffer is full could not go on sending.
  const std::size_t got = s.far->read_count(bytes, Clock::now() + seconds(120), &sum, &last_ns);
  std::string failure;
  const auto started = expect(*s.peer, "start", Clock::now() + seconds(5), &failure);
  if (!started || started->size() < 2) {
    return all_missing({Metric::tx_throughput}, failure);
  }
  if (got < bytes) {
    return all_missing({Metric::tx_throughput},
                       "only " + std::to_string(got) + " bytes reached the far end");
  }
  // The time runs from the peer's stamp in its "start" line to last_ns from the far end, so it
  // spans both processes.
  const double elapsed_s = static_cast<double>(last_ns - to_int((*started)[1])) / 1e9;
  Measurement m = Measurement::of(static_cast<double>(bytes) / elapsed_s / mib);
  if (sum != pattern_sum(stream_pattern(bytes))) {
    m.note = "bytes changed on the way (sum differs)";
  }
  return {{Metric::tx_throughput, m}};
}

RowRunner::Results RowRunner::delivery_delay(const PeerProgram& peer) const {
  const std::initializer_list<Metric> metrics = {Metric::delay_median, Metric::delay_p99};
  Session s;
  start(s, peer, {"delay"}, stderr_path(peer, "delay"));
  if (!s.peer) {
    return all_missing(metrics, s.failure);
  }
  // A reply the way a modem sends one: a first part, a short pause inside the line's
  // inter-byte time-out, then the rest. The delay counts from the last byte.
  const std::string first = "\r\nOK";
  const std::string last = "\r\n";
  const std::size_t burst = first.size() + last.size();
  std::vector<double> excess_ms;
  // One reply is in flight at a time: the next is not sent until the peer has reported all bytes
  // of this one.
  for (int k = 0; k < settings_.delay_samples; ++k) {
    if (!s.far->write_all(first, Clock::now() + seconds(5))) {
      return all_missing(metrics, "far end could not write");
    }
    std::this_thread::sleep_for(milliseconds(20));
    if (!s.far->write_all(last, Clock::now() + seconds(5))) {
      return all_missing(metrics, "far end could not write");
    }
    // Read after the write has returned, so the time spent writing is not counted as delay.
    const std::int64_t t_last = MonotonicClock::now_ns();
    std::size_t delivered = 0;
    std::int64_t t_handler = 0;
    // The peer may hand over the six bytes in pieces. Reports of 4 and then 2 bytes end the loop
    // with the stamp of the second, the call that completed the reply.
    while (delivered < burst) {
      std::string failure;
      const auto rx = expect(*s.peer, "rx", Clock::now() + seconds(5), &failure);
      if (!rx || rx->size() < 3) {
        return all_missing(metrics, failure);
      }
      delivered += static_cast<std::size_t>(to_int((*rx)[1]));
      t_handler = to_int((*rx)[2]);
    }
    // Nanoseconds become milliseconds and 250 is taken off, so a handler stamp 251.5 ms after
    // t_last counts as 1.5.
    excess_ms.push_back(static_cast<double>(t_handler - t_last) / 1e6 - 250.0);
    // Lets the peer re-arm its read before the next reply starts.
    std::this_thread::sleep_for(milliseconds(30));
  }
  return {{Metric::delay_median, Measurement::of(percentile(excess_ms, 0.5))},
          {Metric::delay_p99, Measurement::of(percentile(excess_ms, 0.99))}};
}

RowRunner::Results RowRunner::idle(const PeerProgram& peer) const {
  const std::initializer_list<Metric> metrics = {Metric::idle_cpu, Metric::idle_wakeups,
                                                 Metric::idle_threads};
  Session s;
  start(s, peer, {"idle"}, stderr_path(peer, "idle"));
  if (!s.peer) {
    return all_missing(metrics, s.failure);
  }
  // Start-up work (a script's imports, a thread's first run) is not idling.
  std::this_thread::sleep_for(seconds(1));
  const std::int64_t cpu0 = s.peer->cpu_ns();
  const std::int64_t switches0 = s.peer->context_switches();
  const std::int64_t t0 = MonotonicClock::now_ns();
  // The harness sends nothing in this window, so what the counters gain is the peer's own doing.
  std::this_thread::sleep_for(settings_.idle_window);
  const std::int64_t cpu1 = s.peer->cpu_ns();
  const std::int64_t switches1 = s.peer->context_switches();
  const std::int64_t t1 = MonotonicClock::now_ns();
  // Scales by the time really elapsed, not the window asked for. Over 10 s the factor is 6, so 3
  // ms of CPU time is reported as 18 ms per minute.
  const double per_minute = 60e9 / static_cast<double>(t1 - t0);
  return {
      {Metric::idle_cpu, Measurement::of(static_cast<double>(cpu1 - cpu0) / 1e6 * per_minute)},
      {Metric::idle_wakeups,
       Measurement::of(static_cast<double>(switches1 - switches0) * per_minute)},
      {Metric::idle_threads, Measurement::of(s.peer->thread_count())},
  };
}

RowRunner::Results RowRunner::hangup(const PeerProgram& peer) const {
  const std::initializer_list<Metric> metrics = {Metric::hangup_notice, Metric::hangup_cpu};
  Session s;
  start(s, peer, {"hangup"}, stderr_path(peer, "hangup"));
  if (!s.peer) {
    return all_missing(metrics, s.failure);
  }
  std::this_thread::sleep_for(milliseconds(300));
  const std::int64_t cpu0 = s.peer->cpu_ns();
  const std::int64_t t0 = MonotonicClock::now_ns();
  // Fixed before the close, so the wait for the notice and the CPU reading share one window.
  const auto window_end = Clock::now() + settings_.hangup_window;
  s.far->close();
  std::string failure;
  const auto noticed = expect(*s.peer, "hangup", window_end, &failure);
  // Waits out the rest of the window even after an early notice, so the CPU figure covers the same
  // span for each peer and shows one that keeps spinning after the hang-up. If the peer has exited
  // by then, cpu_ns gives its final total.
  std::this_thread::sleep_until(window_end);
  const std::int64_t cpu1 = s.peer->cpu_ns();
  Results r;
  if (noticed && noticed->size() >= 2) {
    r[Metric::hangup_notice] =
        Measurement::of(static_cast<double>(to_int((*noticed)[1]) - t0) / 1e6);
    std::string how;
    // Words after the stamp tell how the peer noticed; they are joined again with single spaces
    // and become the cell's note.
    for (std::size_t i = 2; i < noticed->size(); ++i) {
      how += (i > 2 ? " " : "") + (*noticed)[i];
    }
    r[Metric::hangup_notice].note = how;
  } else {
    r[Metric::hangup_notice] = Measurement::missing("not noticed within the window");
  }
  r[Metric::hangup_cpu] = Measurement::of(static_cast<double>(cpu1 - cpu0) / 1e6);
  return r;
}

RowRunner::Results RowRunner::ports(const PeerProgram& peer, int count) const {
  const PortsMetrics m = ports_metrics(count);
  const std::initializer_list<Metric> metrics = {m.rate, m.cpu, m.threads, m.idle, m.block};
  // Held by pointer because a FarEnd cannot be moved, which a growing vector would require.
  std::vector<std::unique_ptr<FarEnd>> fars;
  std::vector<std::string> args = {"ports", std::to_string(settings_.ports_seconds)};
  std::vector<int> masters;
  try {
    for (int i = 0; i < count; ++i) {
      fars.push_back(std::make_unique<FarEnd>());
      // The paths follow the row's name and the seconds, one argument for each port.
      args.push_back(fars.back()->slave_path());
      masters.push_back(fars.back()->master());
    }
  } catch (const std::exception& e) {
    return all_missing(metrics, e.what());
  }
  std::string failure;
  const auto process =
      launch(peer, args, stderr_path(peer, "ports" + std::to_string(count)), &failure);
  if (!process) {
    return all_missing(metrics, failure);
  }
  // Start-up work is not idling; then every port is open with nothing coming.
  std::this_thread::sleep_for(seconds(1));
  const std::int64_t idle_cpu0 = process->cpu_ns();
  const std::int64_t idle_t0 = MonotonicClock::now_ns();
  std::this_thread::sleep_for(settings_.ports_idle_window);
  const std::int64_t idle_cpu1 = process->cpu_ns();
  const std::int64_t idle_t1 = MonotonicClock::now_ns();
  // Counted before the streams start, as a baseline for spotting threads that end during the
  // window.
  const int threads_open = process->thread_count();
  Results r;
  r[m.idle] = Measurement::of(static_cast<double>(idle_cpu1 - idle_cpu0) / 1e6 * 60e9 /
                              static_cast<double>(idle_t1 - idle_t0));

  // Starts after the idle readings, so streaming does not count in them. The far ends are declared
  // earlier and so outlive it, which keeps its master descriptors open while it exists.
  const Streamer streamer(masters);
  // Allows 30 s beyond the peer's own window for the report to arrive.
  const auto window_end = Clock::now() + seconds(settings_.ports_seconds + 30);
  const auto report = expect(*process, "ports", window_end, &failure);
  if (!report || report->size() < 7) {
    // The idle figure is left out of this list because it was measured before the streams and
    // still stands.
    for (const Metric metric : {m.rate, m.cpu, m.threads, m.block}) {
      r[metric] = Measurement::missing(failure);
    }
    return r;
  }
  // After the kind, the report's words are bytes delivered, wall time and CPU time in nanoseconds,
  // threads, handler calls, and threads at the window's start.
  const double delivered_mib = static_cast<double>(std::stoull((*report)[1])) / mib;
  const double wall_s = static_cast<double>(to_int((*report)[2])) / 1e9;
  const double cpu_s = static_cast<double>(to_int((*report)[3])) / 1e9;
  r[m.rate] = Measurement::of(delivered_mib / wall_s);
  // With nothing delivered there is no MiB to divide the CPU time by.
  r[m.cpu] = delivered_mib > 0 ? Measurement::of(cpu_s / delivered_mib)
                               : Measurement::missing("nothing delivered");
  const std::int64_t threads = to_int((*report)[4]);
  // Threads with every port open and idle, or at the window's start if more came since.
  const std::int64_t threads_at_start = std::max<std::int64_t>(to_int((*report)[6]), threads_open);
  r[m.threads] = Measurement::of(static_cast<double>(threads));
  // A worker that gave up mid-window leaves its port delivering less: the figures stand, marked.
  if (threads < threads_at_start) {
    const std::string note = "threads ended during the window (" +
                             std::to_string(threads_at_start) + " -> " + std::to_string(threads) +
                             "): a worker gave up";
    r[m.threads].note = note;
    r[m.rate].note = note;
    r[m.cpu].note = note;
  }
  // Fewer bytes per call means more calls per MiB: what each peer's CPU per MiB is paid for.
  const double calls = static_cast<double>(std::stoull((*report)[5]));
  // Bytes per handler call: 1 MiB in 256 calls gives 4096. Without calls there is nothing to
  // divide by.
  r[m.block] = calls > 0 ? Measurement::of(delivered_mib * mib / calls)
                         : Measurement::missing("no handler call");
  return r;
}

}  // namespace bench
