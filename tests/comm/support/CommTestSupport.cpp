#include "CommTestSupport.h"

#include "common/wait_until.h"

#include <win32ext.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace commtest {

void PumpPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  PumpPending();
  // Wakes on posted input; the slice bounds how late a condition not tied to a message (a
  // device recording, say) is seen.
  return quorvant::test::wait_until(done, timeout, [](std::chrono::milliseconds left) {
    MsgWaitForMultipleObjects(
        0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 20)), QS_ALLINPUT);
    PumpPending();
  });
}

namespace {
int CountEntries(const char* folder) {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}
}  // namespace

int OpenDescriptorCount() {
  return CountEntries("/proc/self/fd");
}
int ThreadCount() {
  return CountEntries("/proc/self/task");
}
long HandleCount() {
  return win32ext::handles_outstanding();
}

std::string ReadWholeFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace commtest
