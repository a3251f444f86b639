#pragma once
// Puts a device's emissions on the line at the line's rate: a byte is handed over only once its
// whole frame would have crossed the wire, so a reply takes as long as it would on a real line.
// The byte time is asked for at each step, because the client may change the speed at any time.
// Pure bookkeeping on given time points; not thread-safe.

#include "Emission.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

namespace modemsim {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  void Push(Emission emission, Clock::time_point now);

  struct Due {
    std::string_view bytes;  // of the head emission, frames ended by now; valid until Consume
    bool hangup = false;     // everything before the hang-up is out: close now
  };
  Due Take(Clock::time_point now, Clock::duration byte_time);

  // The caller handed n of the bytes Take gave over to the line.
  void Consume(std::size_t n, Clock::duration byte_time);

  // When Take will next give something, or nothing when the queue is empty.
  std::optional<Clock::time_point> NextDue(Clock::duration byte_time) const;

  void Clear();
  bool Empty() const { return queue_.empty(); }

 private:
  struct Item {
    Emission emission;
    Clock::time_point queued;
    std::size_t sent = 0;
  };
  void StartHead();

  std::deque<Item> queue_;
  Clock::time_point cursor_{};  // when the last handed-over byte of the head ended (or its start)
  Clock::time_point line_free_{};  // when the last byte of the previous emission ended
};

}  // namespace modemsim
