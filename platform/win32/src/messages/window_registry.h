// Window classes and windows. A window here is a record: its owner thread (whose queue its
// posted messages and timer ticks land on), its procedure and its user data. HWND values are
// never given out twice, so a message for a destroyed window can only miss, never reach another.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "messages/message_queue.h"

namespace win32::messages {

struct WindowInfo {
  DWORD owner = 0;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  std::weak_ptr<MessageQueue> queue;
};

// Registers a class; its atom, or 0 when the name is taken or missing (error in *error).
unsigned short register_class(const WNDCLASSA& wc, DWORD* error);

// Creates a window of a registered class for the calling thread; null and *error on failure.
HWND create_window(const char* class_name, DWORD* error);
// Forgets the window; what it was, or nullopt for an unknown one.
std::optional<WindowInfo> remove_window(HWND hwnd);
// Destroys every window a thread owns (when it ends).
void destroy_windows_of(DWORD thread_id);

std::optional<WindowInfo> find_window(HWND hwnd);
// The queue a window's messages go to, or null for a window that does not exist (a queue whose
// owner has ended refuses posts).
std::shared_ptr<MessageQueue> queue_of_window(HWND hwnd);
// Replaces a field; the previous value, or nullopt for an unknown window.
std::optional<WNDPROC> exchange_proc(HWND hwnd, WNDPROC proc);
std::optional<LONG_PTR> exchange_user_data(HWND hwnd, LONG_PTR data);

}  // namespace win32::messages
