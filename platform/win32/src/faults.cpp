// Faults armed by tests, by Win32 function name. Every function of the layer that can fail on
// demand asks take() first; adding one is a call to take() with its name.
#include "faults.h"

#include <atomic>
#include <mutex>
#include <string>
#include <map>

#include "kernel/immortal.h"
#include "win32ext.h"

namespace win32::faults {

namespace {

struct Armed {
  DWORD error;
  int count;  // calls still to fail
  int skip;   // calls to let through first
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Armed, std::less<>> armed;
  std::atomic<bool> any{false};  // lets take() skip the lock when nothing is armed
};

Registry& registry() {
  static kernel::Immortal<Registry> instance;
  return instance.get();
}

}  // namespace

bool take(std::string_view function, DWORD* error) {
  Registry& r = registry();
  if (!r.any.load(std::memory_order_acquire))
    return false;
  std::lock_guard guard(r.mutex);
  auto found = r.armed.find(function);
  if (found == r.armed.end())
    return false;
  Armed& armed = found->second;
  if (armed.skip > 0) {
    --armed.skip;
    return false;
  }
  *error = armed.error;
  if (--armed.count <= 0) {
    r.armed.erase(found);
    r.any.store(!r.armed.empty(), std::memory_order_release);
  }
  return true;
}

}  // namespace win32::faults

namespace win32ext {

void fail_next(std::string_view function, DWORD error, int count, int skip) {
  auto& r = win32::faults::registry();
  std::lock_guard guard(r.mutex);
  if (count <= 0) {
    r.armed.erase(std::string(function));
  } else {
    r.armed.insert_or_assign(std::string(function),
                             win32::faults::Armed{error, count, skip < 0 ? 0 : skip});
  }
  r.any.store(!r.armed.empty(), std::memory_order_release);
}

void clear_faults() {
  auto& r = win32::faults::registry();
  std::lock_guard guard(r.mutex);
  r.armed.clear();
  r.any.store(false, std::memory_order_release);
}

}  // namespace win32ext
