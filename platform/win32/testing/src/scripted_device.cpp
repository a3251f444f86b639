// The test's side of a scriptable device, and the device provider by which CreateFileA finds
// one.
#include "scripted_device.h"

#include <filesystem>
#include <system_error>

#include "immortal.h"
#include "scripted_state.h"
#include "serial/dcb_termios.h"
#include "serial/device_provider.h"
#include <win32ext/port_map.h>

namespace win32::serial {
namespace {

constexpr std::string_view kPrefix = "/dev/quorvant-scripted/";

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<win32ext::ScriptedDevice::State>, std::less<>> devices;
  unsigned long next_id = 1;
};

Registry& registry() {
  static Immortal<Registry> instance;
  return instance.get();
}

// Claims the paths under kPrefix: the device of that name (ERROR_FILE_NOT_FOUND when there is
// none, ERROR_ACCESS_DENIED while it is open).
class ScriptedProvider final : public DeviceProvider {
 public:
  std::optional<ProvidedDevice> open(const std::string& path) override {
    if (!path.starts_with(kPrefix))
      return std::nullopt;
    ProvidedDevice opened;
    std::shared_ptr<win32ext::ScriptedDevice::State> state;
    {
      Registry& r = registry();
      std::lock_guard guard(r.mutex);
      if (auto found = r.devices.find(path); found != r.devices.end())
        state = found->second.lock();
    }
    if (state == nullptr) {
      opened.error = ERROR_FILE_NOT_FOUND;
      return opened;
    }
    {
      std::lock_guard guard(state->mutex);
      if (state->open) {
        opened.error = ERROR_ACCESS_DENIED;
        return opened;
      }
      state->open = true;
      ++state->opens;
      // What came due while nobody had the device open was never received.
      const auto now = Clock::now();
      std::erase_if(state->arrivals, [&](const auto& a) { return a.due <= now; });
      state->raised_events = 0;
      state->changed.notify_all();
    }
    opened.device = make_scripted_port(std::move(state));
    opened.initial = default_dcb();
    return opened;
  }
};

// Registered with the first device made, not by a static initializer: the linker leaves out an
// object of a static library that nothing refers to, initializer and all.
void register_provider_once() {
  static Immortal<ScriptedProvider> provider;
  static const bool registered = [] {
    register_device_provider(provider.get());
    return true;
  }();
  (void)registered;
}

}  // namespace
}  // namespace win32::serial

namespace win32ext {

using win32::serial::Clock;

ScriptedDevice::ScriptedDevice() : state_(std::make_shared<State>()) {
  win32::serial::register_provider_once();
  auto& r = win32::serial::registry();
  std::lock_guard guard(r.mutex);
  state_->path = std::string(win32::serial::kPrefix) + std::to_string(r.next_id++);
  r.devices.emplace(state_->path, state_);
}

ScriptedDevice::~ScriptedDevice() {
  {
    auto& r = win32::serial::registry();
    std::lock_guard guard(r.mutex);
    r.devices.erase(state_->path);
  }
  {
    std::lock_guard guard(state_->mutex);
    state_->arrivals.clear();
    state_->faults.clear();
  }
  if (!linked_.empty()) {
    std::error_code error;
    if (std::filesystem::read_symlink(linked_, error) == state_->path) {
      std::filesystem::remove(linked_, error);
    }
  }
}

const std::string& ScriptedDevice::path() const {
  return state_->path;
}

bool ScriptedDevice::link_as(std::string_view com_name) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = port_map_folder();
  fs::create_directories(folder, error);
  const fs::path link = folder / std::string(com_name);
  fs::remove(link, error);
  fs::create_symlink(state_->path, link, error);
  if (error)
    return false;
  linked_ = link.string();
  return true;
}

namespace {

void schedule(ScriptedDevice::State& s, std::string bytes, DWORD errors,
              std::chrono::milliseconds after) {
  std::lock_guard guard(s.mutex);
  if (!s.open && after.count() <= 0)
    return;  // nobody to receive it
  ScriptedDevice::State::Arrival arrival{Clock::now() + after, s.next_order++, std::move(bytes),
                                         errors};
  auto at = std::upper_bound(s.arrivals.begin(), s.arrivals.end(), arrival,
                             [](const auto& a, const auto& b) { return a.due < b.due; });
  s.arrivals.insert(at, std::move(arrival));
  s.wake_locked();
}

template <class F>
void change(ScriptedDevice::State& s, F&& f) {
  std::lock_guard guard(s.mutex);
  f(s);
  s.wake_locked();
  s.changed.notify_all();  // a stall being told may wait for this (the device going away)
}

// A copy of one member of the state, taken under its lock.
template <class T>
T copy_of(const ScriptedDevice::State& s, T ScriptedDevice::State::*member) {
  std::lock_guard guard(s.mutex);
  return s.*member;
}

}  // namespace

void ScriptedDevice::deliver(std::string_view bytes, std::chrono::milliseconds after) {
  schedule(*state_, std::string(bytes), 0, after);
}

void ScriptedDevice::raise_line_error(DWORD ce_flags, std::chrono::milliseconds after) {
  schedule(*state_, std::string(), ce_flags, after);
}

void ScriptedDevice::raise_events(DWORD ev_flags) {
  change(*state_, [&](State& s) { s.raised_events |= ev_flags; });
}

void ScriptedDevice::fail_next(ScriptedCall call, DWORD error) {
  change(*state_, [&](State& s) { s.faults[call].push_back(error); });
}

void ScriptedDevice::complete_read_empty() {
  change(*state_, [](State& s) { s.empty_read = true; });
}

void ScriptedDevice::accept_partial_write(DWORD bytes) {
  change(*state_, [&](State& s) { s.partial_write = bytes; });
}

void ScriptedDevice::hold_writes(bool hold) {
  change(*state_, [&](State& s) { s.hold_writes = hold; });
}

namespace {

// Sets a stall and, while requests it concerns are pending, waits until the engine of the open
// handle has been told, so that a purge or a cancel made next already meets it. The engine's I/O
// thread looks at the device at every wake, so the wait is short; nothing is told to a handle
// that is closed or whose device has gone away.
void set_stall(ScriptedDevice::State& s, bool ScriptedDevice::State::*stall,
               bool ScriptedDevice::State::*told, bool ScriptedDevice::State::*pending, bool on) {
  std::unique_lock hold(s.mutex);
  s.*stall = on;
  s.wake_locked();
  s.changed.wait(hold,
                 [&] { return !s.open || s.vanished != 0 || !(s.*pending) || s.*told == on; });
}

}  // namespace

void ScriptedDevice::stall_writes(bool stall) {
  set_stall(*state_, &State::stall_writes, &State::writes_stall_told, &State::write_pending, stall);
}

void ScriptedDevice::stall_reads(bool stall) {
  set_stall(*state_, &State::stall_reads, &State::reads_stall_told, &State::read_pending, stall);
}

void ScriptedDevice::complete_wait_event(DWORD ev_flags) {
  change(*state_, [&](State& s) { s.forced_event = ev_flags; });
}

void ScriptedDevice::vanish(DWORD error) {
  change(*state_, [&](State& s) { s.vanished = error; });
}

void ScriptedDevice::hold_output(std::size_t bytes) {
  change(*state_, [&](State& s) { s.output_held = bytes; });
}

std::vector<ScriptedRecord> ScriptedDevice::calls() const {
  return copy_of(*state_, &State::calls);
}

std::vector<DCB> ScriptedDevice::applied_states() const {
  return copy_of(*state_, &State::states);
}

std::vector<DWORD> ScriptedDevice::masks() const {
  return copy_of(*state_, &State::masks);
}

std::vector<COMMTIMEOUTS> ScriptedDevice::timeouts() const {
  return copy_of(*state_, &State::timeouts);
}

std::vector<DWORD> ScriptedDevice::purges() const {
  return copy_of(*state_, &State::purges);
}

std::vector<ScriptedQueueSizes> ScriptedDevice::queue_sizes() const {
  return copy_of(*state_, &State::queue_sizes);
}

std::string ScriptedDevice::written() const {
  return copy_of(*state_, &State::written);
}

int ScriptedDevice::opens() const {
  return copy_of(*state_, &State::opens);
}

bool ScriptedDevice::is_open() const {
  return copy_of(*state_, &State::open);
}

namespace {

template <class Pred>
bool wait_until(const ScriptedDevice::State& s, std::chrono::milliseconds timeout, Pred pred) {
  std::unique_lock hold(s.mutex);
  return s.changed.wait_for(hold, timeout, [&] { return pred(s); });
}

}  // namespace

bool ScriptedDevice::wait_written(std::size_t bytes, std::chrono::milliseconds timeout) const {
  return wait_until(*state_, timeout, [&](const State& s) { return s.written.size() >= bytes; });
}

bool ScriptedDevice::wait_read_pending(std::chrono::milliseconds timeout) const {
  return wait_until(*state_, timeout, [](const State& s) { return s.read_pending; });
}

bool ScriptedDevice::wait_write_pending(std::chrono::milliseconds timeout) const {
  return wait_until(*state_, timeout, [](const State& s) { return s.write_pending; });
}

bool ScriptedDevice::wait_event_pending(std::chrono::milliseconds timeout) const {
  return wait_until(*state_, timeout, [](const State& s) { return s.event_pending; });
}

bool ScriptedDevice::wait_closed(std::chrono::milliseconds timeout) const {
  return wait_until(*state_, timeout, [](const State& s) { return !s.open; });
}

}  // namespace win32ext
