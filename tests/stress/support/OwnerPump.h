// The owner's side of the component in a test: this thread created the component, so its
// hidden window's messages (OnReceiveData, OnRequestHangup) arrive on this thread's queue and run
// only while it is pumped.
#pragma once

#include <chrono>
#include <functional>

namespace stress {

// Dispatches this thread's messages until `done` holds or `timeout` passes, sleeping in
// MsgWaitForMultipleObjects in between; returns done().
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Dispatches messages for `span`, for "nothing more arrives" and for letting traffic flow.
void pump_for(std::chrono::milliseconds span);

}  // namespace stress
