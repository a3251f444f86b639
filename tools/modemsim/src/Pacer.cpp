/*
 * Releases queued emissions against a time cursor that belongs to the head of the queue. Take
 * shows what is due without using it up; Consume then advances by what was really written, so a
 * short write loses nothing.
 */
#include "Pacer.h"

#include <algorithm>

namespace modemsim {

void Pacer::Push(Emission emission, Clock::time_point now) {
  if (emission.bytes.empty() && !emission.hangup && emission.gap.count() == 0) {
    return;
  }
  queue_.push_back(Item{std::move(emission), now});
  if (queue_.size() == 1) {
    StartHead();
  }
}

void Pacer::StartHead() {
  const Item& head = queue_.front();
  // Queued at 100 ms with the line busy until 130 ms, a 50 ms gap puts the start at 180 ms.
  cursor_ = std::max(head.queued, line_free_) + head.emission.gap;
}

Pacer::Due Pacer::Take(Clock::time_point now, Clock::duration byte_time) {
  // Empty emissions (a pause alone) pass once their gap is over.
  while (!queue_.empty() && queue_.front().emission.bytes.empty() &&
         !queue_.front().emission.hangup && cursor_ <= now) {
    line_free_ = cursor_;
    queue_.pop_front();
    if (!queue_.empty()) {
      StartHead();
    }
  }
  if (queue_.empty()) {
    return {};
  }
  const Item& head = queue_.front();
  if (head.emission.hangup) {
    return Due{{}, cursor_ <= now};
  }
  if (now < cursor_ + byte_time) {
    return {};
  }
  // Rounds down to whole frames: 3.5 ms at 1 ms a byte gives 3.
  const auto frames = static_cast<std::size_t>((now - cursor_) / byte_time);
  const std::string_view rest = std::string_view(head.emission.bytes).substr(head.sent);
  return Due{rest.substr(0, std::min(frames, rest.size())), false};
}

void Pacer::Consume(std::size_t n, Clock::duration byte_time) {
  if (queue_.empty() || n == 0) {
    return;
  }
  Item& head = queue_.front();
  head.sent += n;
  // Moves by whole frames, not to the present, so a partly elapsed frame still counts.
  cursor_ += byte_time * static_cast<Clock::rep>(n);
  if (head.sent >= head.emission.bytes.size()) {
    line_free_ = cursor_;
    queue_.pop_front();
    if (!queue_.empty()) {
      StartHead();
    }
  }
}

std::optional<Pacer::Clock::time_point> Pacer::NextDue(Clock::duration byte_time) const {
  if (queue_.empty()) {
    return std::nullopt;
  }
  const Item& head = queue_.front();
  // A pause or bare hang-up has no frame to wait for.
  if (head.emission.bytes.empty()) {
    return cursor_;
  }
  return cursor_ + byte_time;
}

void Pacer::Clear() {
  queue_.clear();
}

}  // namespace modemsim
