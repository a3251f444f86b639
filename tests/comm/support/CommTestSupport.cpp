#include "CommTestSupport.h"

#include <win32ext.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace commtest {

namespace {
constexpr const char* Nowhere = "/nonexistent/quorvant-test-port";
}

PortMap::PortMap() {
  char name[] = "/tmp/quorvant-comm-test-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  folder_ = name;
  if (const char* old = std::getenv("QUORVANT_PORTS")) {
    saved_ = old;
    had_saved_ = true;
  }
  setenv("QUORVANT_PORTS", folder_.c_str(), 1);
  for (int n = 0; n <= 9; ++n) {
    link("COM" + std::to_string(n), Nowhere);
  }
}

PortMap::~PortMap() {
  if (had_saved_) {
    setenv("QUORVANT_PORTS", saved_.c_str(), 1);
  } else {
    unsetenv("QUORVANT_PORTS");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PortMap::link(std::string_view com_name, const std::string& target) {
  const std::string path = folder_ + "/" + std::string(com_name);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::create_symlink(target, path);
}

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("posix_openpt failed");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    throw std::runtime_error("ptsname_r failed");
  }
  slave_ = name;
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (master_ >= 0) {
    close(master_);
  }
}

std::string PtyPair::read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // EIO while no slave is open: nothing can come now; wait out the time.
      poll(nullptr, 0, 5);
    }
  }
  return got;
}

std::string PtyPair::drain() {
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(master_, buffer, sizeof buffer)) > 0) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void PtyPair::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EINTR) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      throw std::runtime_error("write to pty master failed");
    }
  }
}

termios PtyPair::attributes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PumpPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  PumpPending();
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return done();
    }
    // Wakes on posted input; the slice bounds how late a condition not tied to a message (a
    // device recording, say) is seen.
    MsgWaitForMultipleObjects(
        0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 20)), QS_ALLINPUT);
    PumpPending();
  }
  return true;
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
