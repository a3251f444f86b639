// Every open port of the process is served by one reactor thread. What that must never cost:
// a thread per port, one port's hang-up reaching the others, or a port closed while its events
// are being handled being touched after CloseHandle has returned (ASan and TSan see that one).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "serial_support.h"

namespace {

using namespace quorvant::test;

std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The thread count once a thread that has been joined has also left /proc (which can lag the
// join by a moment), or what it still is after a generous bound.
std::size_t threads_settled_at(std::size_t expected) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (threads_now() != expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  return threads_now();
}

// One open port on a pseudo-terminal pair of its own, named COM<10 + index> in the test's map.
struct OpenPort {
  PtyPair pty;
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~OpenPort() {
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
};

class ManyPorts : public SerialTest {
 protected:
  // Opens `count` more ports; false (with a failure recorded) when one does not open.
  bool open_ports(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto port = std::make_unique<OpenPort>();
      const std::string name = "COM" + std::to_string(10 + ports_.size());
      map_.link(name, port->pty.slave_path());
      port->handle = open_port(name.c_str());
      if (port->handle == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << name << " did not open: " << GetLastError();
        return false;
      }
      ports_.push_back(std::move(port));
    }
    return true;
  }
  void close_ports() { ports_.clear(); }

  std::vector<std::unique_ptr<OpenPort>> ports_;
};

TEST_F(ManyPorts, ThreadsWhilePortsAreOpenDoNotGrowWithTheirNumber) {
  const std::size_t before = threads_now();
  ASSERT_TRUE(open_ports(1));
  const std::size_t with_one = threads_now();
  EXPECT_LE(with_one, before + 1) << "one open port costs at most the one reactor thread";
  ASSERT_TRUE(open_ports(7));
  EXPECT_EQ(threads_now(), with_one) << "with 8 ports open";
  ASSERT_TRUE(open_ports(24));
  EXPECT_EQ(threads_now(), with_one) << "with 32 ports open";
  close_ports();
  EXPECT_EQ(threads_settled_at(before), before) << "the reactor thread outlived the last port";
}

// Which of the open ports has its far end close under a pending read.
struct HangUp {
  const char* name;
  std::size_t ports;
  std::size_t hung;
};

void PrintTo(const HangUp& row, std::ostream* out) {
  *out << row.name;
}

class OneHangsUp : public ManyPorts, public ::testing::WithParamInterface<HangUp> {};

TEST_P(OneHangsUp, TheOthersGoOn) {
  const HangUp& row = GetParam();
  ASSERT_TRUE(open_ports(row.ports));
  std::vector<std::unique_ptr<Event>> events;
  std::vector<OVERLAPPED> reads(row.ports);
  std::vector<std::string> buffers(row.ports, std::string(8, '\0'));
  for (std::size_t i = 0; i < row.ports; ++i) {
    ASSERT_TRUE(set_timeouts(ports_[i]->handle, 0, 0, 0));
    events.push_back(std::make_unique<Event>());
    reads[i] = overlapped_for(*events[i]);
    ASSERT_FALSE(ReadFile(ports_[i]->handle, buffers[i].data(), 8, nullptr, &reads[i]));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ports_[row.hung]->pty.close();
  ASSERT_TRUE(events[row.hung]->signalled(5000)) << "the hung-up port's read never ended";
  DWORD got = 0;
  EXPECT_FALSE(GetOverlappedResult(ports_[row.hung]->handle, &reads[row.hung], &got, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  for (std::size_t i = 0; i < row.ports; ++i) {
    if (i == row.hung)
      continue;
    EXPECT_FALSE(events[i]->signalled()) << "port " << i << " ended with the hung-up one";
    ASSERT_TRUE(ports_[i]->pty.send("abcdefgh"));
  }
  for (std::size_t i = 0; i < row.ports; ++i) {
    if (i == row.hung)
      continue;
    ASSERT_TRUE(events[i]->signalled(5000)) << "port " << i << " stopped with the hung-up one";
    EXPECT_TRUE(GetOverlappedResult(ports_[i]->handle, &reads[i], &got, FALSE))
        << "port " << i << ": " << GetLastError();
    EXPECT_EQ(buffers[i], "abcdefgh") << "port " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, OneHangsUp,
                         ::testing::Values(HangUp{"FirstOfFour", 4, 0}, HangUp{"ThirdOfFour", 4, 2},
                                           HangUp{"LastOfEight", 8, 7}),
                         [](const auto& row) { return std::string(row.param.name); });

// A port the reactor cannot watch (the epoll set refuses its descriptor) fails alone, with the
// code of the refusal; a port opened before it is served as before.
TEST_F(ManyPorts, APortTheReactorCannotWatchFailsAlone) {
  ASSERT_TRUE(open_ports(1));
  Event first_event;
  OVERLAPPED first = overlapped_for(first_event);
  char first_buffer[4] = {};
  ASSERT_TRUE(set_timeouts(ports_[0]->handle, 0, 0, 0));
  // A read the reactor ends shows that it watches the first port's descriptor already, so the
  // refusal armed next is the second port's.
  ASSERT_FALSE(ReadFile(ports_[0]->handle, first_buffer, sizeof first_buffer, nullptr, &first));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(ports_[0]->pty.send("abcd"));
  ASSERT_TRUE(first_event.signalled(5000));
  ASSERT_FALSE(ReadFile(ports_[0]->handle, first_buffer, sizeof first_buffer, nullptr, &first));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  win32ext::fail_next("epoll_ctl", win32ext::Errno{ENOMEM});
  ASSERT_TRUE(open_ports(1));
  Event second_event;
  OVERLAPPED second = overlapped_for(second_event);
  char second_buffer[4] = {};
  // The refusal may have failed the port already, or fails the read as it waits.
  const BOOL started =
      ReadFile(ports_[1]->handle, second_buffer, sizeof second_buffer, nullptr, &second);
  if (!started && GetLastError() == ERROR_IO_PENDING) {
    ASSERT_TRUE(second_event.signalled(5000));
    EXPECT_FALSE(GetOverlappedResult(ports_[1]->handle, &second, nullptr, FALSE));
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  win32ext::clear_faults();
  EXPECT_FALSE(first_event.signalled());
  ASSERT_TRUE(ports_[0]->pty.send("wxyz"));
  ASSERT_TRUE(first_event.signalled(5000)) << "the port opened before stopped too";
  EXPECT_EQ(std::string(first_buffer, 4), "wxyz");
}

// One port streams a known sequence while another, streaming too, is opened and closed over and
// over with requests pending, closed from a thread other than the one reading it. The streaming
// port loses and repeats nothing, and nothing of a closed port is touched after it closed.
TEST_F(ManyPorts, ClosingOnePortWhileAnotherStreams) {
  ASSERT_TRUE(open_ports(1));
  HANDLE streaming = ports_[0]->handle;
  // Each read returns as soon as something has come, or after a while with nothing.
  ASSERT_TRUE(set_timeouts(streaming, MAXDWORD, MAXDWORD, 200));
  constexpr int kCycles = 200;
  std::atomic<bool> churned{false};
  std::atomic<bool> writer_failed{false};
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> written{false};  // sent is final
  std::thread writer([&] {
    std::string block(1024, '\0');
    while (!churned.load()) {
      const std::size_t at = sent.load();
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((at + i) % 251);
      if (!ports_[0]->pty.send(block)) {
        writer_failed = true;
        break;
      }
      sent = at + block.size();
    }
    written = true;
  });

  std::atomic<int> cycles{0};
  std::thread churn([&] {
    PtyPair other;
    map_.link("COM9", other.slave_path());
    const std::string noise(512, 'n');
    for (; cycles < kCycles; ++cycles) {
      HANDLE port = open_port("COM9");
      if (port == INVALID_HANDLE_VALUE)
        break;
      Event read_event;
      OVERLAPPED read = overlapped_for(read_event);
      char buffer[256];
      set_timeouts(port, 1, 0, 0);
      ReadFile(port, buffer, sizeof buffer, nullptr, &read);
      // Its turns are under way as it closes. Never waits on a port that is not reading: what
      // does not fit is dropped.
      other.write(noise, 0ms);
      std::thread closer([port] { CloseHandle(port); });
      closer.join();
    }
    churned = true;
  });

  std::size_t received = 0;
  bool in_order = true;
  Event event;
  char buffer[2048];
  for (;;) {
    const bool done = written.load() && (writer_failed.load() || received == sent.load());
    if (done || !in_order)
      break;
    OVERLAPPED o = overlapped_for(event);
    DWORD got = 0;
    if (!ReadFile(streaming, buffer, sizeof buffer, &got, &o)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      ASSERT_TRUE(GetOverlappedResult(streaming, &o, &got, TRUE)) << GetLastError();
    }
    for (DWORD i = 0; i < got && in_order; ++i)
      in_order = buffer[i] == static_cast<char>((received + i) % 251);
    received += got;
  }
  churn.join();
  writer.join();
  EXPECT_EQ(cycles.load(), kCycles) << "the other port stopped opening";
  EXPECT_FALSE(writer_failed.load());
  EXPECT_TRUE(in_order) << "the stream broke at byte " << received;
  EXPECT_EQ(received, sent.load());
  EXPECT_GT(received, 0u);
}

}  // namespace
