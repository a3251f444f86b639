#include "messages/inbox.h"

#include <cstdlib>
#include <new>
#include <thread>

namespace win32::messages {

namespace {

// A power of two above every limit a queue has, so that a cell is always free again by the time
// its position comes round (the limit keeps fewer messages than this in flight).
constexpr std::uint64_t kCells = 16384;

// The cell's turn while `position`'s round waits for its message; one more once it holds it.
constexpr std::uint64_t free_turn(std::uint64_t position) {
  return (position / kCells) * 2;
}

}  // namespace

// One line each, so a poster filling a cell and the owner emptying its neighbour do not meet.
// `turn` counts the cell's uses: even, it is free for the round turn / 2; odd, it holds that
// round's message. All zero at first: free for round 0.
struct alignas(64) Inbox::Cell {
  std::uint64_t turn;
  MSG message;
};

Inbox::Inbox(std::size_t limit)
    : limit_(limit), cells_(static_cast<Cell*>(std::calloc(kCells, sizeof(Cell))), [](Cell* cells) {
        std::free(cells);
      }) {
  static_assert(std::is_trivially_copyable_v<Cell>);
  if (!cells_)
    throw std::bad_alloc();
  if (limit_ >= kCells)
    std::abort();
}

Inbox::~Inbox() = default;

Inbox::Cell& Inbox::cell(std::uint64_t position) const {
  return cells_[position & (kCells - 1)];
}

Inbox::Pushed Inbox::push(const MSG& message) {
  if (closed_.load(std::memory_order_relaxed))
    return Pushed::kClosed;
  // How many messages the queue holds if `position` is the next to claim; an older reading of
  // gone_ (it only grows) can only make it look fuller, and an older `position` (which the claim
  // below then refuses) emptier.
  const auto held = [](std::uint64_t position, std::uint64_t gone) {
    return position > gone ? position - gone : 0;
  };
  std::uint64_t position = claimed_.load(std::memory_order_relaxed);
  for (;;) {
    if (held(position, gone_seen_.load(std::memory_order_relaxed)) >= limit_) {
      const std::uint64_t gone = gone_.load(std::memory_order_acquire);
      if (gone != gone_seen_.load(std::memory_order_relaxed))
        gone_seen_.store(gone, std::memory_order_relaxed);
      if (held(position, gone) >= limit_) {
        const std::uint64_t now = claimed_.load(std::memory_order_relaxed);
        if (now == position)
          return Pushed::kFull;
        position = now;
        continue;
      }
    }
    if (claimed_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
      break;
  }
  Cell& target = cell(position);
  std::atomic_ref<std::uint64_t> turn(target.turn);
  const std::uint64_t free = free_turn(position);
  // The owner marks the cell free before it counts the message gone, so this is at most the
  // moment between the two.
  while (turn.load(std::memory_order_acquire) != free)
    std::this_thread::yield();
  target.message = message;
  turn.store(free + 1, std::memory_order_seq_cst);
  return quiet_at_.load(std::memory_order_seq_cst) == position ? Pushed::kQueuedAfterQuiet
                                                               : Pushed::kQueued;
}

bool Inbox::empty() const {
  const std::uint64_t position = next_.load(std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t> turn(cell(position).turn);
  return turn.load(std::memory_order_seq_cst) != free_turn(position) + 1;
}

bool Inbox::closed() const {
  return closed_.load(std::memory_order_relaxed);
}

std::size_t Inbox::take_all(std::deque<MSG>& out) {
  const std::uint64_t first = next_.load(std::memory_order_relaxed);
  std::uint64_t position = first;
  for (;; ++position) {
    Cell& source = cell(position);
    std::atomic_ref<std::uint64_t> turn(source.turn);
    const std::uint64_t full_turn = free_turn(position) + 1;
    if (turn.load(std::memory_order_acquire) != full_turn)
      break;
    out.push_back(source.message);
    turn.store(full_turn + 1, std::memory_order_release);
  }
  next_.store(position, std::memory_order_relaxed);
  return static_cast<std::size_t>(position - first);
}

void Inbox::gone(std::size_t count) {
  gone_.store(gone_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

bool Inbox::quiet() {
  quiet_at_.store(next_.load(std::memory_order_relaxed), std::memory_order_seq_cst);
  return empty();
}

void Inbox::unquiet() {
  quiet_at_.store(kNotQuiet, std::memory_order_relaxed);
}

std::size_t Inbox::close() {
  closed_.store(true, std::memory_order_seq_cst);
  std::deque<MSG> dropped;
  const std::size_t count = take_all(dropped);
  gone(count);
  return count;
}

}  // namespace win32::messages
