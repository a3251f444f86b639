// Posted messages on their way into a queue. Any thread posts without taking a lock, so that a
// poster never waits for the owner (who may be polling its queue in a tight loop), nor the owner
// for a poster; only the queue's owner takes them out, in posting order, into the queue's own
// list (under the queue's lock, so one thread at a time).
//
// The inbox is a ring of cells, one message each, larger than the queue's post limit: a poster
// claims the next position with one compare-and-swap on a counter only posters touch (the owner
// never reads it), fills the cell and stamps it with its position; the owner takes cells in
// order by their stamps and writes nothing into them. The counter is also the count of posts
// accepted, which against the count of messages gone out of the queue enforces the limit, and
// that limit is also what makes a claimed cell free: its last message, a whole ring earlier, was
// taken before the count of gone messages it was checked against. So in the usual case a post
// reads and writes no memory the owner writes, and the owner touches none of the posters' but
// the cell it takes; only a post that finds the queue looking full reads the owner's count.
// Claims in one total order are also what keeps messages of different posters in the order
// their posts happened in: a post that follows another thread's post claims after it. The claim
// is a post's one full fence: the stamp that publishes its message is a plain release store (a
// fence after it would wait for the very line the polling owner holds), so an owner on its way
// to sleep looks at the claims, not only at the stamps (arriving()). Nothing
// is allocated per post. The ring's pages are zero until used, so an idle queue costs address
// space, not memory.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace win32::messages {

class Inbox {
 public:
  // `limit`: the most posted messages the queue holds at once, in the inbox and out of it.
  explicit Inbox(std::size_t limit);
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;
  ~Inbox();

  enum class Pushed {
    kQueued,
    // Queued as the first message since the owner called quiet(): the poster is to wake it
    // by the owner's other means (the queue's descriptor).
    kQueuedAfterQuiet,
    kFull,    // refused: the queue holds `limit` messages
    kClosed,  // refused: the owner has ended
  };
  // Any thread.
  Pushed push(const MSG& message);

  // Whether the next message in order has yet to arrive. Any thread; a post in progress may be
  // missed (see arriving()).
  bool empty() const;
  // Owner: whether a post has claimed the next position, in which case it waits for its message
  // (then front() has it). Sequentially consistent with the posts' claims, which look for the
  // owner's waits and quiet() after claiming: an owner that registers as a waiter or goes quiet
  // and then finds nothing arriving is seen by every later post.
  bool arriving() const;
  bool closed() const;

  // The owner's side, one thread at a time.
  // The oldest message that has arrived, or null; valid until the next call on this side.
  const MSG* front() const;
  // Takes front() out of the inbox and out of the queue (making room for one more post).
  void pop_front();
  // Appends what has arrived to `out`, oldest first; how many.
  std::size_t take_all(std::deque<MSG>& out);
  // `count` messages taken out of the inbox have left the queue, making room for as many posts.
  void gone(std::size_t count);
  // From now on the next post reports kQueuedAfterQuiet, until unquiet(). Whether the inbox is
  // still empty, nothing arriving (if not, that post may have come before this call and
  // reported nothing).
  bool quiet();
  void unquiet();
  // Refuses every later post and drops what waits (a post already under way may still land, where
  // nobody reads it). How many were dropped.
  std::size_t close();

 private:
  struct Cell;
  static constexpr std::uint64_t kNotQuiet = ~std::uint64_t{0};

  Cell& cell(std::uint64_t position) const;

  const std::size_t limit_;
  std::unique_ptr<Cell[], void (*)(Cell*)> cells_;

  // Written by posters only.
  alignas(64) std::atomic<std::uint64_t> claimed_{0};  // positions given out, and posts accepted
  // What a poster last read of gone_: while claimed_ is less than limit_ past it, a post need
  // not read gone_, which the owner writes at every take. Acquire and release, so that the
  // owner's last reading of a cell comes before a poster that relies on this value fills it.
  std::atomic<std::uint64_t> gone_seen_{0};
  // Written by the owner, seldom; read by every post.
  alignas(64) std::atomic<std::uint64_t> quiet_at_{kNotQuiet};
  std::atomic<bool> closed_{false};
  // Written by the owner at every take.
  alignas(64) std::atomic<std::uint64_t> gone_{0};  // messages out of the queue, for good
  // The next position to take; atomic only because close() may run on another thread than the
  // owner's (which then no longer takes anything), while the owner's look without the lock reads
  // it.
  std::atomic<std::uint64_t> next_{0};
};

}  // namespace win32::messages
