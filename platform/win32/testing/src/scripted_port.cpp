// The Device side of a scriptable test device: what the open handle sees.
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "scripted_state.h"

namespace win32::serial {
namespace {

using State = win32ext::ScriptedDevice::State;

// Also the handle's observer: the calls made on it and its pending requests are what the test
// reads back and waits on.
class ScriptedPort final : public Device, private Observer {
 public:
  explicit ScriptedPort(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Observer is a private base, so this conversion compiles only inside the class; callers get the
  // observer through here.
  Observer* observer() override { return this; }

  void attach(std::function<void()> wake) override {
    std::lock_guard guard(state_->mutex);
    // The waker is later run with this mutex held, and the mutex is not recursive, so it must not
    // call back into the port on the same thread.
    state_->wake = std::move(wake);
  }

  void close() override {
    std::lock_guard guard(state_->mutex);
    state_->wake = nullptr;
    state_->open = false;
    // Only the handle's own flags are reset. Queued arrivals, scripted faults and the recorded
    // calls stay, so the test can still read them after the close.
    state_->read_pending = state_->write_pending = state_->event_pending = false;
    state_->reads_stall_told = state_->writes_stall_told = false;  // as a new handle starts
    state_->changed.notify_all();
  }

  DWORD apply(const DCB& dcb) override {
    std::lock_guard guard(state_->mutex);
    state_->states.push_back(dcb);
    return 0;
  }
  DCB report(const DCB& kept) override { return kept; }

  Received receive(std::size_t, const DCB&) override {
    std::lock_guard guard(state_->mutex);
    Received in;
    in.gone = state_->vanished;
    // Raised events, the empty read and the forced event are one-shot: taking them resets them,
    // even while reads are stalled. `vanished` is only read, so every later call reports it again.
    in.events = std::exchange(state_->raised_events, 0);
    in.end_read = std::exchange(state_->empty_read, false);
    in.event_word = std::exchange(state_->forced_event, std::nullopt);
    in.reads_stalled = state_->stall_reads;
    // The exchange stores the new value and yields the old one, so waiters are woken only when the
    // stall flips, not on every call.
    if (std::exchange(state_->reads_stall_told, in.reads_stalled) != in.reads_stalled)
      state_->changed.notify_all();
    if (in.reads_stalled)
      return in;  // arrivals wait for the hung driver to come back
    const auto now = Clock::now();
    auto& arrivals = state_->arrivals;
    // The list is sorted by due time, so everything before the first later entry is due. With dues
    // 5, 10 and 20 at time 10, the first two are taken and merged into one block.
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
    return in;
  }

  Sent send(const char* data, std::size_t size) override {
    std::lock_guard guard(state_->mutex);
    Sent sent;
    sent.stalled = state_->stall_writes;
    if (std::exchange(state_->writes_stall_told, sent.stalled) != sent.stalled)
      state_->changed.notify_all();
    // Leaves before `partial_write` is looked at, so a scripted short write waits for the next
    // send that goes through.
    if (state_->hold_writes || state_->stall_writes)
      return sent;
    sent.bytes = size;
    if (state_->partial_write) {
      // The limit can only shorten: with a limit of 4, 10 bytes become 4 and 3 stay 3. It is used
      // up by this one send.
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
    // During a read stall receive() takes no arrivals, so their due times are not offered.
    if (state_->arrivals.empty() || state_->stall_reads)
      return std::nullopt;
    return state_->arrivals.front().due;
  }

  // Records the call.
  void call(const Call& call) override {
    std::lock_guard guard(state_->mutex);
    // Every call is logged in order; the four below also go into lists of their own.
    state_->calls.push_back({std::string(call.function), call.value, call.second});
    if (call.function == "SetCommMask")
      state_->masks.push_back(call.value);
    else if (call.function == "PurgeComm")
      state_->purges.push_back(call.value);
    else if (call.function == "SetupComm")
      state_->queue_sizes.push_back({call.value, call.second});
    else if (call.function == "SetCommTimeouts" && call.timeouts != nullptr)
      state_->timeouts.push_back(*call.timeouts);
  }

  void pending(bool read, bool write, bool event) override {
    std::lock_guard guard(state_->mutex);
    // Unchanged flags wake no one.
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

// The port shares ownership, so the state lives at least as long as the port.
std::unique_ptr<Device> make_scripted_port(std::shared_ptr<State> state) {
  return std::make_unique<ScriptedPort>(std::move(state));
}

}  // namespace win32::serial
