// A test-only stand-in for a serial port's modem lines, preloaded into Wine (LD_PRELOAD) when the
// Windows programs run against virtual modems on pseudo-terminals (tests/windows/report_modems).
//
// Linux pseudo-terminals refuse the modem-line and error-counter requests with ENOTTY, and Wine's
// wait for comm events polls the lines with TIOCMGET: there every WaitCommEvent would complete a
// few milliseconds after it starts, with ERROR_OPERATION_ABORTED, and GetCommModemStatus and
// EscapeCommFunction would fail. So, for pseudo-terminal slaves only (character devices of majors
// 136 to 143), this library answers those requests as a port with a modem attached would:
//   TIOCMGET                      CTS, DSR and CD raised; DTR and RTS as last set (raised until
//                                 then, as opening a real port raises them)
//   TIOCMSET, TIOCMBIS, TIOCMBIC  set DTR and RTS; the input lines stay raised whatever is asked
//   TIOCGICOUNT                   every error counter zero
// The lines are remembered per device (not per descriptor: every open of a slave sees the same
// lines), for as long as the process lives. Every other request, and every request on any other
// descriptor, goes to the C library's ioctl untouched.
//
// Thread-safe: Wine makes these requests from the thread that waits for comm events and from the
// program's own threads at once.
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

// The Unix98 pseudo-terminal slaves' character majors.
constexpr unsigned FirstPtySlaveMajor = 136;
constexpr unsigned LastPtySlaveMajor = 143;

constexpr int OutputLines = TIOCM_DTR | TIOCM_RTS;
constexpr int InputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;

// The output lines each device has lowered; a device not in the table has both raised.
class OutputLineTable {
 public:
  int Lowered(dev_t device) {
    const std::lock_guard lock(mutex_);
    const auto found = lowered_.find(device);
    return found == lowered_.end() ? 0 : found->second;
  }
  // Lowers the outputs in `lower` and raises those in `raise`, as one step.
  void Change(dev_t device, int raise, int lower) {
    const std::lock_guard lock(mutex_);
    int& lowered = lowered_[device];
    lowered = (lowered & ~raise) | lower;
  }

 private:
  std::mutex mutex_;
  std::map<dev_t, int> lowered_;
};

OutputLineTable& Lines() {
  // Made at its first use: a preloaded library's ioctl can be called before its own static
  // constructors have run.
  static OutputLineTable table;
  return table;
}

// The pseudo-terminal slave behind `fd`, if that is what it is.
bool PtySlave(int fd, dev_t& device) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
    return false;
  }
  const unsigned device_major = major(status.st_rdev);
  if (device_major < FirstPtySlaveMajor || device_major > LastPtySlaveMajor) {
    return false;
  }
  device = status.st_rdev;
  return true;
}

IoctlFunction RealIoctl() {
  // Looking it up twice at once is harmless: both find the same function.
  static std::atomic<IoctlFunction> real{nullptr};
  IoctlFunction function = real.load(std::memory_order_acquire);
  if (function == nullptr) {
    function = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    real.store(function, std::memory_order_release);
  }
  return function;
}

// The requests this library stands in for on a pseudo-terminal slave.
bool ModemRequest(unsigned long request) {
  switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCGICOUNT:
      return true;
    default:
      return false;
  }
}

// Answers one of the requests ModemRequest names, for a pseudo-terminal slave.
int AnswerModemRequest(dev_t device, unsigned long request, void* argument) {
  if (argument == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (request == TIOCGICOUNT) {
    std::memset(argument, 0, sizeof(serial_icounter_struct));
    return 0;
  }
  int& bits = *static_cast<int*>(argument);
  switch (request) {
    case TIOCMGET:
      bits = InputLines | (OutputLines & ~Lines().Lowered(device));
      break;
    case TIOCMSET:
      Lines().Change(device, bits & OutputLines, ~bits & OutputLines);
      break;
    case TIOCMBIS:
      Lines().Change(device, bits & OutputLines, 0);
      break;
    default:  // TIOCMBIC
      Lines().Change(device, 0, bits & OutputLines);
      break;
  }
  return 0;
}

}  // namespace

// The C library's declaration, defined here so that it comes first for every caller in the
// process. The third argument, where a request has one, is a pointer or an integer, both passed
// the same way; it is read as a pointer and passed on as it came.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);

  dev_t device{};
  if (ModemRequest(request) && PtySlave(fd, device)) {
    return AnswerModemRequest(device, request, argument);
  }
  const IoctlFunction real = RealIoctl();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, request, argument);
}
