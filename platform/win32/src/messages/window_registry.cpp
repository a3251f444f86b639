#include "messages/window_registry.h"

#include <atomic>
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
  std::map<std::string, std::pair<unsigned short, WNDPROC>, std::less<>> classes;
  unsigned short next_atom = 0xC000;  // where Win32's registered atoms start
  std::unordered_map<std::uintptr_t, WindowInfo> windows;
  std::uintptr_t next_window = 0x10010;
};

Registry& registry() {
  static Immortal<Registry> instance;
  return instance.get();
}

// Bumped, under the registry's lock, whenever a window goes or comes: a poster's remembered
// queue of a window is good while the count it was found under still stands.
constinit std::atomic<std::uint64_t> g_windows_changed{0};

// The window a thread last posted to, and its queue: a stream of posts to one window finds the
// queue without the registry's lock and without touching the queue's reference count.
struct LastPosted {
  HWND hwnd = nullptr;
  std::uint64_t changed = 0;
  std::shared_ptr<MessageQueue> queue;
};
thread_local LastPosted t_last_posted;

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
  auto queue = current_queue();  // as on Windows, a thread with a window has a queue
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  auto found = r.classes.find(class_name);
  if (found == r.classes.end()) {
    *error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  const std::uintptr_t value = r.next_window;
  r.next_window += 2;
  r.windows.emplace(value, WindowInfo{queue->owner(), found->second.second, 0, queue});
  g_windows_changed.fetch_add(1, std::memory_order_seq_cst);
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
    g_windows_changed.fetch_add(1, std::memory_order_seq_cst);
  }
  if (auto queue = removed->queue.lock())
    queue->kill_timers_of(hwnd);
  return removed;
}

void destroy_windows_of(DWORD thread_id) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  std::erase_if(r.windows, [&](const auto& entry) { return entry.second.owner == thread_id; });
  g_windows_changed.fetch_add(1, std::memory_order_seq_cst);
}

std::optional<WindowInfo> find_window(HWND hwnd) {
  return with_window(hwnd, [](const WindowInfo& window) { return window; });
}

MessageQueue* queue_of_window(HWND hwnd) {
  LastPosted& last = t_last_posted;
  if (last.hwnd == hwnd && last.queue &&
      last.changed == g_windows_changed.load(std::memory_order_seq_cst))
    return last.queue.get();
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  const std::uint64_t changed = g_windows_changed.load(std::memory_order_relaxed);
  auto found = r.windows.find(key(hwnd));
  std::shared_ptr<MessageQueue> queue =
      found != r.windows.end() ? found->second.queue.lock() : nullptr;
  if (!queue)
    return nullptr;
  last = LastPosted{hwnd, changed, std::move(queue)};
  return last.queue.get();
}

std::optional<WNDPROC> exchange_proc(HWND hwnd, WNDPROC proc) {
  return with_window(hwnd, [proc](WindowInfo& window) { return std::exchange(window.proc, proc); });
}

std::optional<LONG_PTR> exchange_user_data(HWND hwnd, LONG_PTR data) {
  return with_window(hwnd,
                     [data](WindowInfo& window) { return std::exchange(window.user_data, data); });
}

}  // namespace win32::messages
