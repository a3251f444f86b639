// The serial reactor on its own, with clients that record their turns: each is served for what
// it armed (its deadline, its descriptor) and nothing else, remove() never returns while a turn
// of its client is under way, and the thread lives exactly as long as it has clients.
#include "io/reactor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "common/watchdog.h"

namespace {

using namespace std::chrono_literals;
using win32::io::Clock;
using win32::io::Reactor;

class Recorder final : public Reactor::Client {
 public:
  Reactor::Arming serve(const Reactor::Ready& ready) override {
    std::unique_lock lock(mutex_);
    turns_.push_back(ready);
    changed_.notify_all();
    if (hold_) {
      in_turn_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_; });
      in_turn_ = false;
    }
    // A deadline that has come is spent, as a port's timer is once it has fired.
    if (arming_.deadline && *arming_.deadline <= Clock::now())
      arming_.deadline.reset();
    return arming_;
  }

  void arm(const Reactor::Arming& arming) {
    std::lock_guard guard(mutex_);
    arming_ = arming;
  }
  // Holds the next turn until release().
  void hold() {
    std::lock_guard guard(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard guard(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  bool in_turn() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return in_turn_; });
  }
  // Waits (at most a few seconds) for `count` turns in all; the turns seen (0: no waiting).
  std::vector<Reactor::Ready> turns(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return turns_.size() >= count; });
    return turns_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reactor::Ready> turns_;
  Reactor::Arming arming_;
  bool hold_ = false;
  bool in_turn_ = false;
};

// A pipe, closed with the test.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    close_write();
    if (ends[0] >= 0)
      ::close(ends[0]);
  }
  void close_write() {
    if (ends[1] >= 0)
      ::close(ends[1]);
    ends[1] = -1;
  }
};

class ReactorTest : public ::testing::Test {
 protected:
  quorvant::test::Watchdog watchdog_{30s};
  Reactor reactor_;
};

TEST_F(ReactorTest, EachClientIsServedAtItsOwnDeadlineAlone) {
  Recorder soon, late;
  soon.arm({-1, false, false, Clock::now() + 50ms});
  late.arm({-1, false, false, Clock::now() + 1h});
  const auto soon_token = reactor_.add(soon);
  const auto late_token = reactor_.add(late);
  ASSERT_TRUE(soon_token && late_token);
  reactor_.wake(soon_token.value());
  reactor_.wake(late_token.value());
  ASSERT_EQ(late.turns(1).size(), 1u);  // the first wake's
  ASSERT_EQ(soon.turns(2).size(), 2u) << "no turn came at the deadline";
  // Another client's deadline is no turn of this one's.
  EXPECT_EQ(late.turns(1).size(), 1u);
  reactor_.remove(soon_token.value());
  reactor_.remove(late_token.value());
}

TEST_F(ReactorTest, AHangUpIsTheTurnOfItsClientAlone) {
  Pipe hanging, quiet;
  Recorder hung, other;
  hung.arm({hanging.ends[0], true, false, std::nullopt});
  other.arm({quiet.ends[0], true, false, std::nullopt});
  const auto hung_token = reactor_.add(hung);
  const auto other_token = reactor_.add(other);
  ASSERT_TRUE(hung_token && other_token);
  reactor_.wake(hung_token.value());
  reactor_.wake(other_token.value());
  ASSERT_EQ(hung.turns(1).size(), 1u);
  ASSERT_EQ(other.turns(1).size(), 1u);
  hung.arm({});  // a client whose device has gone watches nothing more
  hanging.close_write();
  const auto turns = hung.turns(2);
  ASSERT_EQ(turns.size(), 2u) << "the hang-up gave no turn";
  EXPECT_TRUE(turns[1].hung_up);
  EXPECT_EQ(other.turns(1).size(), 1u) << "the other client was served for the hang-up";
  ASSERT_EQ(::write(quiet.ends[1], "x", 1), 1);
  const auto others = other.turns(2);
  ASSERT_GE(others.size(), 2u);
  EXPECT_TRUE(others[1].input);
  EXPECT_FALSE(others[1].hung_up);
  reactor_.remove(hung_token.value());
  reactor_.remove(other_token.value());
}

TEST_F(ReactorTest, RemoveWaitsForATurnInProgress) {
  // Another client keeps the thread: the remove() below is not also the thread's end, which
  // would wait for the turn by joining it.
  Recorder client, bystander;
  const auto token = reactor_.add(client);
  const auto kept = reactor_.add(bystander);
  ASSERT_TRUE(token && kept);
  client.hold();
  reactor_.wake(token.value());
  ASSERT_TRUE(client.in_turn());
  std::mutex mutex;
  bool removed = false;
  std::thread remover([&] {
    reactor_.remove(token.value());
    std::lock_guard guard(mutex);
    removed = true;
  });
  // Time for a remove() that does not wait to return; one that waits is not hurried by it.
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard guard(mutex);
    EXPECT_FALSE(removed) << "remove() returned while its client was being served";
  }
  client.release();
  remover.join();
  EXPECT_TRUE(removed);
  reactor_.remove(kept.value());
  EXPECT_FALSE(reactor_.running()) << "the thread outlived its last client";
}

TEST_F(ReactorTest, TheThreadLivesAsLongAsItHasClients) {
  EXPECT_FALSE(reactor_.running());
  Recorder first, second;
  const auto a = reactor_.add(first);
  ASSERT_TRUE(a);
  EXPECT_TRUE(reactor_.running());
  const auto b = reactor_.add(second);
  ASSERT_TRUE(b);
  reactor_.remove(a.value());
  EXPECT_TRUE(reactor_.running());
  // A removed client is not served, whoever asks.
  reactor_.wake(a.value());
  reactor_.wake(b.value());
  ASSERT_EQ(second.turns(1).size(), 1u);
  EXPECT_EQ(first.turns(0).size(), 0u);
  reactor_.remove(b.value());
  EXPECT_FALSE(reactor_.running());
  // And a new client starts it again.
  const auto c = reactor_.add(first);
  ASSERT_TRUE(c);
  reactor_.wake(c.value());
  EXPECT_EQ(first.turns(1).size(), 1u);
  reactor_.remove(c.value());
}

}  // namespace
