#include "serial/device_provider.h"

#include <mutex>
#include <vector>

#include "immortal.h"

namespace win32::serial {
namespace {

struct Providers {
  std::mutex mutex;
  std::vector<DeviceProvider*> list;
};

Providers& providers() {
  static Immortal<Providers> instance;
  return instance.get();
}

}  // namespace

void register_device_provider(DeviceProvider& provider) {
  Providers& p = providers();
  std::lock_guard guard(p.mutex);
  p.list.push_back(&provider);
}

std::optional<ProvidedDevice> open_provided(const std::string& path) {
  std::vector<DeviceProvider*> list;
  {
    Providers& p = providers();
    std::lock_guard guard(p.mutex);
    list = p.list;
  }
  // Asked without the lock: a provider's open may take its own locks, or register another.
  for (DeviceProvider* provider : list) {
    if (auto opened = provider->open(path))
      return opened;
  }
  return std::nullopt;
}

}  // namespace win32::serial
