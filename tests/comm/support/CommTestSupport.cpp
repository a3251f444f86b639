#include "CommTestSupport.h"

#include "common/wait_until.h"

#include <win32ext/observation.h>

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

}  // namespace commtest
