#include "messages/inbox.h"

#include <cstdlib>
#include <new>
#include <thread>

namespace win32::messages {

namespace {

// A power of two above every limit a queue has, so that a cell's last message has always been
// taken by the time its position comes round (the limit keeps fewer messages than this in
// flight).
constexpr std::uint64_t kCells = 16384;

// What a cell's stamp says once it holds `position`'s message. Positions never repeat, so a
// stamp left from an earlier round never passes for a later one, and zero (the calloc'd ring)
// for none.
constexpr std::uint64_t full_stamp(std::uint64_t position) {
  return position + 1;
}

}  // namespace

// One line each, so a poster filling a cell and the owner reading its neighbour do not meet.
// Only posters write a cell.
struct alignas(64) Inbox::Cell {
  std::uint64_t stamp;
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
    if (held(position, gone_seen_.load(std::memory_order_acquire)) >= limit_) {
      const std::uint64_t gone = gone_.load(std::memory_order_acquire);
      if (gone != gone_seen_.load(std::memory_order_relaxed))
        gone_seen_.store(gone, std::memory_order_release);
      if (held(position, gone) >= limit_) {
        const std::uint64_t now = claimed_.load(std::memory_order_relaxed);
        if (now == position)
          return Pushed::kFull;
        position = now;
        continue;
      }
    }
    // Sequentially consistent: the post's full fence (see below).
    if (claimed_.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst,
                                       std::memory_order_relaxed))
      break;
  }
  // Free: the position a ring earlier is more than the limit behind a count of gone messages
  // read above (acquire), and the owner counts a message gone only after it took it.
  Cell& target = cell(position);
  target.message = message;
  // No fence here: the owner is polling this very line, and a fence would wait for the line to
  // come over. The claim above is the post's one full fence, and it is what an owner on its
  // way to sleep looks for (arriving()), so the loads below need nothing more.
  std::atomic_ref<std::uint64_t>(target.stamp)
      .store(full_stamp(position), std::memory_order_release);
  return quiet_at_.load(std::memory_order_seq_cst) == position ? Pushed::kQueuedAfterQuiet
                                                               : Pushed::kQueued;
}

bool Inbox::empty() const {
  const std::uint64_t position = next_.load(std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t> stamp(cell(position).stamp);
  return stamp.load(std::memory_order_acquire) != full_stamp(position);
}

bool Inbox::arriving() const {
  const std::uint64_t position = next_.load(std::memory_order_relaxed);
  if (claimed_.load(std::memory_order_seq_cst) == position)
    return false;
  // Claimed: its poster is between its claim and its stamp, a few instructions (unless it was
  // preempted there, which is why this yields).
  std::atomic_ref<std::uint64_t> stamp(cell(position).stamp);
  while (stamp.load(std::memory_order_acquire) != full_stamp(position))
    std::this_thread::yield();
  return true;
}

bool Inbox::closed() const {
  return closed_.load(std::memory_order_relaxed);
}

const MSG* Inbox::front() const {
  const std::uint64_t position = next_.load(std::memory_order_relaxed);
  Cell& source = cell(position);
  if (std::atomic_ref<std::uint64_t>(source.stamp).load(std::memory_order_acquire) !=
      full_stamp(position))
    return nullptr;
  return &source.message;
}

void Inbox::pop_front() {
  next_.store(next_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  gone(1);
}

std::size_t Inbox::take_all(std::deque<MSG>& out) {
  const std::uint64_t first = next_.load(std::memory_order_relaxed);
  std::uint64_t position = first;
  for (;; ++position) {
    Cell& source = cell(position);
    if (std::atomic_ref<std::uint64_t>(source.stamp).load(std::memory_order_acquire) !=
        full_stamp(position))
      break;
    out.push_back(source.message);
  }
  next_.store(position, std::memory_order_relaxed);
  return static_cast<std::size_t>(position - first);
}

void Inbox::gone(std::size_t count) {
  gone_.store(gone_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

bool Inbox::quiet() {
  quiet_at_.store(next_.load(std::memory_order_relaxed), std::memory_order_seq_cst);
  return !arriving();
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
