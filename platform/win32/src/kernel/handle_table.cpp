// The process-wide table of handles. Values start above the small integers a caller might
// confuse with file descriptors, step by four as Win32's do, and are never given out twice.
#include <cstdint>
#include <unordered_map>

#include "kernel/immortal.h"
#include "kernel/object.h"
#include "win32ext.h"

namespace win32::kernel {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  std::uintptr_t next = 0x1000;
};

Table& table() {
  static Immortal<Table> instance;
  return instance.get();
}

std::uintptr_t key(HANDLE handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

HANDLE insert(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  const std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> lookup(HANDLE handle) {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  auto found = t.objects.find(key(handle));
  return found != t.objects.end() ? found->second : nullptr;
}

}  // namespace win32::kernel

BOOL WINAPI CloseHandle(HANDLE hObject) {
  using namespace win32::kernel;
  std::shared_ptr<Object> object;
  {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    auto found = t.objects.find(key(hObject));
    if (found != t.objects.end()) {
      object = std::move(found->second);
      t.objects.erase(found);
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Whoever still holds the object (a thread blocked on it) keeps it alive; the handle is gone.
  object->on_close();
  return TRUE;
}

long win32ext::handles_outstanding() {
  using namespace win32::kernel;
  Table& t = table();
  std::lock_guard guard(t.mutex);
  return static_cast<long>(t.objects.size());
}
