// The watchdog every test that waits arms: when the test is still running as the time is up, the
// process ends with a message naming what was running, so a lost wake-up fails fast instead of
// hanging until CTest's own time-out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quorvant::test {

class Watchdog {
 public:
  // `what` names what is running in the message; when it is empty, the running test's name does.
  explicit Watchdog(std::chrono::milliseconds limit = std::chrono::seconds(10),
                    std::string what = {})
      : what_(what.empty() ? running_test() : std::move(what)),
        thread_([this, limit] { watch(limit); }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard guard(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  static std::string running_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  }

  void watch(std::chrono::milliseconds limit) {
    std::unique_lock hold(mutex_);
    if (done_cv_.wait_for(hold, limit, [this] { return done_; }))
      return;
    std::fprintf(stderr, "watchdog: %s still running after %lld ms\n", what_.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  }

  const std::string what_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;  // last: it starts watching once everything above is made
};

}  // namespace quorvant::test
