/*
 * Formats each event as a keyword and space-separated fields, then hands it to line(), the single
 * place that writes to standard output. Free text from a library or the system goes through
 * one_line first.
 */
#include "PeerReport.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace bench {

namespace {

// Line breaks inside a library's message would split one report into two.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return out;
}

}  // namespace

void PeerReport::ready() {
  line("ready");
}

void PeerReport::refused(std::string_view why) {
  line("refused " + one_line(why));
}

void PeerReport::done(std::int64_t ns, std::uint64_t sum) {
  line("done " + std::to_string(ns) + " " + std::to_string(sum));
}

void PeerReport::start(std::int64_t ns) {
  line("start " + std::to_string(ns));
}

void PeerReport::received(std::size_t count, std::int64_t ns) {
  line("rx " + std::to_string(count) + " " + std::to_string(ns));
}

// The free text comes last, so the spaces in it cannot shift the time stamp's field.
void PeerReport::hangup(std::int64_t ns, std::string_view how) {
  line("hangup " + std::to_string(ns) + " " + one_line(how));
}

void PeerReport::error(std::string_view why) {
  line("error " + one_line(why));
}

void PeerReport::streaming(std::int64_t ns) {
  line("streaming " + std::to_string(ns));
}

void PeerReport::ports(std::uint64_t bytes, std::int64_t ns, std::int64_t cpu_ns, int threads,
                       std::uint64_t calls, int threads_at_start) {
  line("ports " + std::to_string(bytes) + " " + std::to_string(ns) + " " + std::to_string(cpu_ns) +
       " " + std::to_string(threads) + " " + std::to_string(calls) + " " +
       std::to_string(threads_at_start));
}

// One write(2) per line: no stdio buffer to flush, and no line torn by another thread's.
void PeerReport::line(std::string_view text) {
  // The line break is added before writing, so text and terminator leave in the same call.
  std::string out(text);
  out += '\n';
  std::size_t done = 0;
  // A write may take just part of the line; the loop then continues from the first byte not yet
  // written.
  while (done < out.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // On any other failure the rest of the line is dropped, and the caller is not told.
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace bench
