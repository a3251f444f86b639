// CommWndProc: the workers' messages become OnReceiveData and OnRequestHangup on the owner's
// thread, and every data block is released, with or without a handler; counted with the POSIX
// layer's tally of outstanding LocalAlloc blocks.
#include "comm/CommMessages.h"

#include "comm/SerialLink.h"
#include "support/CommTestSupport.h"
#include "support/CommWndProcFixture.h"

#include <gtest/gtest.h>
#include <win32ext/observation.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using commtest::Message;
using commtest::NewBlock;

class CommWndProcBlocksTest : public commtest::CommWndProcTest {
 protected:
  void SetUp() override { Baseline = win32ext::local_blocks_outstanding(); }

  long Baseline = 0;
};

TEST_F(CommWndProcBlocksTest, DataReachesTheHandlerAsTheBlockItselfThenIsReleased) {
  Link.SetOnReceiveData(Recorder());
  char* Block = NewBlock("hello", 6);
  TMessage M = Message(UM_COMMDATA, 5, reinterpret_cast<LPARAM>(Block));
  Link.CommWndProc(M);
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Buffer, Block);
  EXPECT_EQ(Got[0].Length, 5);
  EXPECT_EQ(Got[0].Bytes, "hello");
  EXPECT_EQ(Got[0].After, '\0');
  EXPECT_EQ(M.Result, 0);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline);
}

// The owner uses the low 16 bits of wParam; a line-error text comes in a 256-byte block.
TEST_F(CommWndProcBlocksTest, TheCountIsTheLow16BitsOfWParam) {
  Link.SetOnReceiveData(Recorder());
  const std::vector<std::pair<WPARAM, WORD>> Rows = {
      {0, 0}, {1, 1}, {0x10005, 5}, {0xFFFF, 0xFFFF}, {0x20000, 0}};
  for (auto [WParam, Expected] : Rows) {
    Got.clear();
    char* Block = static_cast<char*>(LocalAlloc(LPTR, 0x10000));
    TMessage M = Message(UM_COMMDATA, WParam, reinterpret_cast<LPARAM>(Block));
    Link.CommWndProc(M);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Length, Expected) << "wParam " << WParam;
  }
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline);
}

TEST_F(CommWndProcBlocksTest, TheBlockIsReleasedWithNoHandler) {
  TMessage M = Message(UM_COMMDATA, 5, reinterpret_cast<LPARAM>(NewBlock("abcde", 256)));
  Link.CommWndProc(M);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline);
}

TEST_F(CommWndProcBlocksTest, TheBlockIsReleasedWhenTheHandlerRaises) {
  Link.SetOnReceiveData([](char*, WORD) { throw std::runtime_error("handler failed"); });
  TMessage M = Message(UM_COMMDATA, 2, reinterpret_cast<LPARAM>(NewBlock("hi", 3)));
  EXPECT_THROW(Link.CommWndProc(M), std::runtime_error);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline);
}

// Posted from another thread to the hidden window, the messages are handled on the thread that
// created the component, in the order posted.
TEST_F(CommWndProcBlocksTest, PostedMessagesAreHandledOnTheOwnersThreadInOrder) {
  commtest::Watchdog Dog(30s, "posted messages");
  const DWORD Owner = GetCurrentThreadId();
  std::vector<std::string> Order;
  std::vector<DWORD> Threads;
  Link.SetOnReceiveData([&](char* Buffer, WORD Length) {
    Order.emplace_back(Buffer, Length);
    Threads.push_back(GetCurrentThreadId());
  });
  Link.SetOnRequestHangup([&](TObject*) {
    Order.emplace_back("hangup");
    Threads.push_back(GetCurrentThreadId());
  });
  const HWND Wnd = TSerialLinkInternals::NotifyWnd(Link);
  ASSERT_NE(Wnd, nullptr);
  std::thread Worker([Wnd] {
    for (const char* Text : {"one", "two", "three"}) {
      char* Block = NewBlock(Text, std::strlen(Text) + 1);
      EXPECT_TRUE(
          PostMessageA(Wnd, UM_COMMDATA, std::strlen(Text), reinterpret_cast<LPARAM>(Block)));
    }
    EXPECT_TRUE(PostMessageA(Wnd, UM_COMMHANGUP, 0, 0));
  });
  Worker.join();
  ASSERT_TRUE(commtest::PumpUntil([&] { return Order.size() == 4; }, 10s));
  EXPECT_EQ(Order, (std::vector<std::string>{"one", "two", "three", "hangup"}));
  EXPECT_EQ(Threads, (std::vector<DWORD>(4, Owner)));
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline);
}

// Blocks still queued for the hidden window when the component goes are released with it.
TEST_F(CommWndProcBlocksTest, BlocksStillQueuedAreReleasedWithTheComponent) {
  {
    TSerialLink Doomed(nullptr);
    const HWND Wnd = TSerialLinkInternals::NotifyWnd(Doomed);
    for (const char* Text : {"never", "handled"}) {
      char* Block = NewBlock(Text, std::strlen(Text) + 1);
      ASSERT_TRUE(
          PostMessageA(Wnd, UM_COMMDATA, std::strlen(Text), reinterpret_cast<LPARAM>(Block)));
    }
    ASSERT_TRUE(PostMessageA(Wnd, UM_COMMHANGUP, 0, 0));
    EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline + 2);
  }
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Baseline);
  commtest::PumpPending();  // nothing is left for a window that is gone
}

}  // namespace
