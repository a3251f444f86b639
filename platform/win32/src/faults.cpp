// Faults armed by tests, one table by name under one mutex.
#include "faults.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "immortal.h"

namespace win32::faults {

namespace {

struct Armed {
  Fault fault;
  int count;  // calls still to take it
  int skip;   // calls to let through first
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Armed, std::less<>> armed;
  // Whether `armed` holds anything. Written under the mutex, read without it by every fault
  // point, so that the layer's calls do not all meet on this one lock when no test armed a fault.
  // A test arms its faults before it makes the calls they are for (or on a thread that then
  // starts them), so that ordering, not this flag, is what makes a call see its fault.
  std::atomic<bool> any{false};
};

Registry& registry() {
  static Immortal<Registry> instance;
  return instance.get();
}

}  // namespace

std::optional<Fault> next(std::string_view call, Fault::Of of) {
  Registry& r = registry();
  if (!r.any)
    return std::nullopt;
  std::lock_guard guard(r.mutex);
  auto found = r.armed.find(call);
  if (found == r.armed.end() || found->second.fault.of != of)
    return std::nullopt;
  Armed& armed = found->second;
  if (armed.skip > 0) {
    --armed.skip;
    return std::nullopt;
  }
  const Fault fault = armed.fault;
  if (--armed.count <= 0) {
    r.armed.erase(found);
    r.any = !r.armed.empty();
  }
  return fault;
}

void arm(std::string_view call, Fault fault, int count, int skip) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  if (count <= 0)
    r.armed.erase(std::string(call));
  else
    r.armed.insert_or_assign(std::string(call), Armed{fault, count, skip < 0 ? 0 : skip});
  r.any = !r.armed.empty();
}

void clear() {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  r.armed.clear();
  r.any = false;
}

}  // namespace win32::faults
