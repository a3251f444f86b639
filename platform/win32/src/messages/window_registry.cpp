/*
 * Holds the window classes and windows in one registry under one lock. register_class() stores a
 * name with its procedure, create_window() copies that procedure into a new record tied to the
 * calling thread's queue, and find_window() hands out copies of records. Callers can therefore run
 * a window procedure with the lock released. A record refers to its queue weakly, so the pointer
 * has to be locked and tested before use.
 */
#include "messages/window_registry.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "immortal.h"
#include "messages/queue_registry.h"

namespace win32::messages {

namespace {

// The order is this registry's lock, then a queue's.
struct Registry {
  std::mutex mutex;
  // std::less<> lets a lookup by const char* work without building a std::string.
  std::map<std::string, std::pair<unsigned short, WNDPROC>, std::less<>> classes;
  unsigned short next_atom = 0xC000;  // where Win32's registered atoms start
  std::unordered_map<std::uintptr_t, WindowInfo> windows;
  std::uintptr_t next_window = 0x10010;
};

Registry& registry() {
  static Immortal<Registry> instance;
  return instance.get();
}

std::uintptr_t key(HWND hwnd) {
  return reinterpret_cast<std::uintptr_t>(hwnd);
}

// What `use` gives back for the window's record, run under the registry's lock; nullopt when the
// window does not exist.
template <typename Use>
auto with_window(HWND hwnd, Use use) -> std::optional<decltype(use(std::declval<WindowInfo&>()))> {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  auto found = r.windows.find(key(hwnd));
  if (found == r.windows.end())
    return std::nullopt;
  // `use` must not call back into this registry: the mutex is held and is not recursive.
  return use(found->second);
}

}  // namespace

unsigned short register_class(const WNDCLASSA& wc, DWORD* error) {
  if (wc.lpszClassName == nullptr || *wc.lpszClassName == '\0' || wc.lpfnWndProc == nullptr) {
    *error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  if (r.classes.contains(wc.lpszClassName)) {
    *error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  const unsigned short atom = r.next_atom++;
  r.classes.emplace(wc.lpszClassName, std::pair{atom, wc.lpfnWndProc});
  return atom;
}

HWND create_window(const char* class_name, DWORD* error) {
  if (class_name == nullptr) {
    *error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  // Fetched before the lock is taken, so the two registries' locks are not nested here.
  auto queue = current_queue();  // as on Windows, a thread with a window has a queue
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  auto found = r.classes.find(class_name);
  if (found == r.classes.end()) {
    *error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  const std::uintptr_t value = r.next_window;
  // Values only rise, 0x10010 and then 0x10012, so the handle of a destroyed window is not given
  // out again.
  r.next_window += 2;
  r.windows.emplace(value, WindowInfo{queue->owner(), found->second.second, 0, queue});
  return reinterpret_cast<HWND>(value);
}

std::optional<WindowInfo> remove_window(HWND hwnd) {
  Registry& r = registry();
  std::optional<WindowInfo> removed;
  {
    std::lock_guard guard(r.mutex);
    auto found = r.windows.find(key(hwnd));
    if (found == r.windows.end())
      return std::nullopt;
    removed = std::move(found->second);
    r.windows.erase(found);
  }
  // Done after the registry's lock is released. Messages already posted for the window stay
  // queued, and DispatchMessageA then finds no window for them.
  if (auto queue = removed->queue.lock())
    queue->kill_timers_of(hwnd);
  return removed;
}

void destroy_windows_of(DWORD thread_id) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  // No procedure is called and no WM_DESTROY is sent; this may run on a thread other than the
  // owner. Timers are left alone, since end_queue() closes the queue next.
  std::erase_if(r.windows, [&](const auto& entry) { return entry.second.owner == thread_id; });
}

std::optional<WindowInfo> find_window(HWND hwnd) {
  return with_window(hwnd, [](const WindowInfo& window) { return window; });
}

std::shared_ptr<MessageQueue> queue_of_window(HWND hwnd) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  auto found = r.windows.find(key(hwnd));
  return found != r.windows.end() ? found->second.queue.lock() : nullptr;
}

std::optional<WNDPROC> exchange_proc(HWND hwnd, WNDPROC proc) {
  return with_window(hwnd, [proc](WindowInfo& window) { return std::exchange(window.proc, proc); });
}

std::optional<LONG_PTR> exchange_user_data(HWND hwnd, LONG_PTR data) {
  return with_window(hwnd,
                     [data](WindowInfo& window) { return std::exchange(window.user_data, data); });
}

}  // namespace win32::messages
