// Tests that wait arm a watchdog: if the test is still running when it expires, the process
// ends with a message naming the test, instead of hanging until CTest's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TWatchdog {
 public:
  explicit TWatchdog(std::chrono::seconds Limit, std::string What = "test")
      : FWhat(std::move(What)), FThread([this, Limit] { Watch(Limit); }) {}
  ~TWatchdog() {
    {
      std::lock_guard Guard(FLock);
      FDone = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  void Watch(std::chrono::seconds Limit) {
    std::unique_lock Hold(FLock);
    if (!FWake.wait_for(Hold, Limit, [this] { return FDone; })) {
      std::fprintf(stderr, "watchdog: %s still running after %lld s\n", FWhat.c_str(),
                   static_cast<long long>(Limit.count()));
      std::fflush(stderr);
      std::abort();
    }
  }

  std::string FWhat;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FDone = false;
  std::thread FThread;
};
