// The Device side of a scriptable test device: what the open handle sees.
#include <algorithm>
#include <string_view>
#include <utility>

#include "serial/scripted_state.h"

namespace win32::serial {
namespace {

using State = win32ext::ScriptedDevice::State;

// Plays a device for the engine from a State shared with whoever scripts it, and keeps nothing
// else of its own. Scripted arrivals, faults and one-time flags are consumed as the engine asks
// for them, while sent bytes and noted calls are stored for inspection. Members that touch the
// State hold its mutex, and a close, a send that is let through or a change in pending requests
// notifies its waiters.
class ScriptedPort final : public Device {
 public:
  explicit ScriptedPort(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void attach(std::function<void()> wake) override {
    std::lock_guard guard(state_->mutex);
    state_->wake = std::move(wake);
  }

  void close() override {
    std::lock_guard guard(state_->mutex);
    // The waker SerialFile attaches captures a raw pointer to itself, and the shared State can
    // outlive that object, so it is dropped here.
    state_->wake = nullptr;
    state_->open = false;
    state_->read_pending = state_->write_pending = state_->event_pending = false;
    state_->changed.notify_all();
  }

  DWORD apply(const DCB&) override { return 0; }
  DCB report(const DCB& kept) override { return kept; }

  Received receive(std::size_t, const DCB&) override {
    std::lock_guard guard(state_->mutex);
    Received in;
    const auto now = Clock::now();
    auto& arrivals = state_->arrivals;
    // The search stops at the first arrival not yet due, so queue order wins over due times: with
    // dues 5, 20 and 10 at time 12, only the first is delivered.
    auto due_end = std::find_if(arrivals.begin(), arrivals.end(),
                                [&](const State::Arrival& a) { return a.due > now; });
    for (auto it = arrivals.begin(); it != due_end; ++it) {
      in.bytes += it->bytes;
      in.errors |= it->errors;
    }
    arrivals.erase(arrivals.begin(), due_end);
    if (in.errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY))
      in.events |= EV_ERR;
    if (in.errors & CE_BREAK)
      in.events |= EV_BREAK;
    // Reading clears the raised events, so each is reported by one receive only.
    in.events |= std::exchange(state_->raised_events, 0);
    in.gone = state_->vanished;
    return in;
  }

  Sent send(const char* data, std::size_t size) override {
    std::lock_guard guard(state_->mutex);
    Sent sent;
    // A held or stalled send takes zero bytes and leaves partial_write armed for a later one.
    if (state_->hold_writes || state_->stall_writes)
      return sent;
    sent.bytes = size;
    if (state_->partial_write) {
      // A limit of 3 on a 10-byte send takes 3; a limit above the size takes the whole send.
      // Either way it is used up.
      sent.bytes = std::min<std::size_t>(size, *state_->partial_write);
      sent.finish_now = true;
      state_->partial_write.reset();
    }
    state_->written.append(data, sent.bytes);
    state_->changed.notify_all();
    return sent;
  }

  std::size_t output_queue() override {
    std::lock_guard guard(state_->mutex);
    return state_->output_held;
  }

  std::optional<Clock::time_point> next_due() override {
    std::lock_guard guard(state_->mutex);
    if (state_->arrivals.empty())
      return std::nullopt;
    // This may already be past; it stays the answer until receive removes that arrival.
    return state_->arrivals.front().due;
  }

  DWORD take_fault(win32ext::ScriptedCall call) override {
    std::lock_guard guard(state_->mutex);
    auto found = state_->faults.find(call);
    // Popping the last fault leaves an empty queue in the map, and front() on that would be
    // undefined.
    if (found == state_->faults.end() || found->second.empty())
      return 0;
    const DWORD error = found->second.front();
    found->second.pop_front();
    return error;
  }

  bool take_empty_read() override {
    std::lock_guard guard(state_->mutex);
    return std::exchange(state_->empty_read, false);
  }

  std::optional<DWORD> take_forced_event() override {
    std::lock_guard guard(state_->mutex);
    return std::exchange(state_->forced_event, std::nullopt);
  }

  bool writes_stalled() override {
    std::lock_guard guard(state_->mutex);
    return state_->stall_writes;
  }

  void record(std::string_view call, DWORD value) override {
    std::lock_guard guard(state_->mutex);
    state_->calls.push_back({std::string(call), value});
    if (call == "SetCommMask")
      state_->masks.push_back(value);
    if (call == "PurgeComm")
      state_->purges.push_back(value);
  }

  void record_queue_sizes(DWORD in_queue, DWORD out_queue) override {
    std::lock_guard guard(state_->mutex);
    state_->calls.push_back({"SetupComm", in_queue, out_queue});
    state_->queue_sizes.push_back({in_queue, out_queue});
  }

  void record_state(const DCB& dcb) override {
    std::lock_guard guard(state_->mutex);
    state_->states.push_back(dcb);
  }

  void record_timeouts(const COMMTIMEOUTS& timeouts) override {
    std::lock_guard guard(state_->mutex);
    state_->timeouts.push_back(timeouts);
  }

  void pending(bool read, bool write, bool event) override {
    std::lock_guard guard(state_->mutex);
    // Unchanged flags return early, so waiters are not woken for nothing.
    if (state_->read_pending == read && state_->write_pending == write &&
        state_->event_pending == event) {
      return;
    }
    state_->read_pending = read;
    state_->write_pending = write;
    state_->event_pending = event;
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Device> make_scripted_port(std::shared_ptr<State> state) {
  return std::make_unique<ScriptedPort>(std::move(state));
}

}  // namespace win32::serial
