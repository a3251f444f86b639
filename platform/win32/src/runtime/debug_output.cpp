// Debug output: standard error stands in for the debugger, and a sink keeps what was sent for
// tests to read.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "immortal.h"
#include "posix/system.h"
#include "runtime/debug_output.h"

namespace {

struct Sink {
  std::mutex mutex;
  std::string text;
};

Sink& sink() {
  static win32::Immortal<Sink> instance;
  return instance.get();
}

}  // namespace

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr)
    return;
  const std::size_t length = std::strlen(lpOutputString);
  win32::sys::ignore_result(win32::sys::write_all(STDERR_FILENO, lpOutputString, length),
                            "the sink below keeps the text; there is nowhere else to say it");
  Sink& s = sink();
  std::lock_guard guard(s.mutex);
  s.text.append(lpOutputString, length);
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
