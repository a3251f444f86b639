// What another event loop needs to drive a thread's Win32 message queue: the VCL backend on Qt
// watches the descriptor and the timer deadline, and pumps the queue with PeekMessageA when
// either says so. Code written against Win32 (comm/) never needs this header.
#pragma once

#include <chrono>
#include <optional>

namespace win32ext {

// Both act on the calling thread's queue, creating it if it does not exist yet (as a first
// PeekMessageA would).

// A descriptor that becomes readable when the calling thread's queue gains a posted message (or
// a quit request). It stays readable until the queue has been drained with PeekMessageA; the
// caller never reads from it. Owned by the queue; valid for the thread's life.
int queue_wake_fd();

// Time until the calling thread's next timer is due: nullopt when it has no timer, zero when a
// tick is due now.
std::optional<std::chrono::milliseconds> next_timer_due();

}  // namespace win32ext
