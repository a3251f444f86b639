// Debug output. On Windows only a debugger (or a debug-output viewer) sees OutputDebugStringA, so
// a user running the programs never does; here it is silent too unless QUORVANT_DEBUG_OUTPUT asks
// for it: "-" for standard error, anything else names a file to append to. Whatever the variable
// says, a sink keeps what was sent, as sent, for tests to read.
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "immortal.h"
#include "posix/system.h"
#include "posix/terminal.h"
#include "posix/unique_fd.h"
#include "runtime/debug_output.h"

namespace {

// One mutex for the sink and the writes, so that two threads' strings never interleave: each
// line goes out in one write_all, which a concurrent write can otherwise split.
struct Sink {
  std::mutex mutex;
  std::string text;
};

Sink& sink() {
  static win32::Immortal<Sink> instance;
  return instance.get();
}

// The string as one line: a string that already ends in a line break gets no second one.
std::string as_line(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n')
    line += '\n';
  return line;
}

// Writes the line where QUORVANT_DEBUG_OUTPUT says, read at each call as a debugger may attach at
// any time. A file is opened for appending each time, so a file that was moved or deleted in
// between is made again, and two programs told the same file add whole lines to it. Failures
// are dropped: this is where failures are told, so there is nowhere left to tell of them.
void write_line(const char* destination, const std::string& line) {
  if (std::strcmp(destination, "-") == 0) {
    win32::sys::ignore_result(win32::sys::write_all(STDERR_FILENO, line.data(), line.size()),
                              "standard error is where failures are told");
    return;
  }
  auto opened = win32::sys::open_path(destination, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
  if (!opened)
    return;
  const win32::sys::UniqueFd file(opened.value());
  win32::sys::ignore_result(win32::sys::write_all(file.get(), line.data(), line.size()),
                            "the debug output file is where failures are told");
}

}  // namespace

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr)
    return;
  const std::string_view text(lpOutputString);
  const char* destination = std::getenv("QUORVANT_DEBUG_OUTPUT");
  Sink& s = sink();
  std::lock_guard guard(s.mutex);
  s.text.append(text);
  if (destination != nullptr && *destination != '\0')
    write_line(destination, as_line(text));
}

std::string win32::runtime::debug_output_sent() {
  Sink& s = sink();
  std::lock_guard guard(s.mutex);
  return s.text;
}

void win32::runtime::clear_debug_output_sent() {
  Sink& s = sink();
  std::lock_guard guard(s.mutex);
  s.text.clear();
}
