// TSerialLink on the system's Win32, without a device: CommWndProc's rules, its hidden window
// fed through the system's message loop, and StartComm on COM names that lead nowhere (the run
// script maps COM1..COM8 to a path that does not exist).
#include "comm/CommMessages.h"
#include "comm/SerialLink.h"
#include "comm/support/SerialLinkInternals.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

char* NewBlock(const std::string& Bytes, std::size_t Size) {
  auto* Block = static_cast<char*>(LocalAlloc(LPTR, Size));
  std::memcpy(Block, Bytes.data(), Bytes.size());
  return Block;
}

struct TReceived {
  char* Buffer;
  WORD Length;
  std::string Bytes;
};

class SerialLinkWindows : public ::testing::Test {
 protected:
  void RecordData() {
    Link.SetOnReceiveData([this](char* Buffer, WORD Length) {
      Got.push_back({Buffer, Length, std::string(Buffer, Length)});
      Order.push_back("data");
    });
    Link.SetOnRequestHangup([this](TObject* Sender) {
      Senders.push_back(Sender);
      Order.push_back("hangup");
    });
  }

  std::vector<TReceived> Got;
  std::vector<TObject*> Senders;
  std::vector<std::string> Order;
  TSerialLink Link{nullptr};
};

// The owner uses the low 16 bits of wParam as the count, and gets the block itself.
TEST_F(SerialLinkWindows, CommWndProcHandsOnTheBlockWithTheLow16BitsOfWParam) {
  RecordData();
  const std::vector<std::pair<WPARAM, WORD>> Rows = {
      {0, 0}, {5, 5}, {0x10005, 5}, {0xFFFF, 0xFFFF}, {0x20000, 0}};
  for (auto [WParam, Expected] : Rows) {
    Got.clear();
    char* Block = NewBlock("hello", 0x10000);
    TMessage M{UM_COMMDATA, WParam, reinterpret_cast<LPARAM>(Block), 0};
    Link.CommWndProc(M);
    ASSERT_EQ(Got.size(), 1u) << "wParam " << WParam;
    EXPECT_EQ(Got[0].Buffer, Block) << "wParam " << WParam;
    EXPECT_EQ(Got[0].Length, Expected) << "wParam " << WParam;
    EXPECT_EQ(M.Result, 0);
  }
}

TEST_F(SerialLinkWindows, CommWndProcRaisesHangupWithTheComponentAndIgnoresOtherMessages) {
  RecordData();
  TMessage Hangup{UM_COMMHANGUP, 0, 0, 0};
  Link.CommWndProc(Hangup);
  EXPECT_EQ(Senders, (std::vector<TObject*>{&Link}));
  for (UINT Msg :
       {static_cast<UINT>(WM_USER), static_cast<UINT>(WM_USER + 3), static_cast<UINT>(WM_TIMER)}) {
    TMessage Other{Msg, 1, 2, 0};
    Link.CommWndProc(Other);
    EXPECT_EQ(Other.Result, 0) << "message " << Msg;
  }
  EXPECT_EQ(Order, (std::vector<std::string>{"hangup"}));
}

// Posted to the component's hidden window, the workers' messages come back through
// GetMessage/DispatchMessage on the owner's thread, in the order they were posted.
TEST_F(SerialLinkWindows, PostedMessagesReachTheHandlersThroughTheSystemsLoopInOrder) {
  RecordData();
  const HWND Wnd = TSerialLinkInternals::NotifyWnd(Link);
  ASSERT_NE(Wnd, nullptr);
  ASSERT_TRUE(PostMessageA(Wnd, UM_COMMDATA, 2, reinterpret_cast<LPARAM>(NewBlock("ab", 3))));
  ASSERT_TRUE(PostMessageA(Wnd, UM_COMMHANGUP, 0, 0));
  ASSERT_TRUE(PostMessageA(Wnd, UM_COMMDATA, 1, reinterpret_cast<LPARAM>(NewBlock("c", 2))));
  // A watchdog tick ends the loop if a message never comes.
  const UINT_PTR Watchdog = SetTimer(nullptr, 0, 10000, nullptr);
  MSG Message{};
  while (Order.size() < 3 && GetMessageA(&Message, nullptr, 0, 0) > 0) {
    if (Message.hwnd == nullptr && Message.message == WM_TIMER && Message.wParam == Watchdog) {
      break;
    }
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
  }
  KillTimer(nullptr, Watchdog);
  EXPECT_EQ(Order, (std::vector<std::string>{"data", "hangup", "data"}));
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0].Bytes, "ab");
  EXPECT_EQ(Got[1].Bytes, "c");
}

// Every COM name leads nowhere here: StartComm fails and leaves the component closed, ready to
// try again. Only the run script's prefix is known to map every COM name to nowhere (it says so
// in QUORVANT_WINE_PORTS); anywhere else COM1 may be a real port, and nothing is opened.
TEST_F(SerialLinkWindows, StartCommOnAPortThatLeadsNowhereFailsAndStaysClosed) {
  const char* Mapped = std::getenv("QUORVANT_WINE_PORTS");
  if (Mapped == nullptr || std::string(Mapped) != "nowhere") {
    FAIL() << "run under tests/windows/run: COM1..COM8 may lead to real ports here";
  }
  for (TPort Port : {tptOne, tptTwo, tptThree, tptFour, tptFive, tptSix, tptSeven, tptEight}) {
    Link.SetPort(Port);
    EXPECT_FALSE(Link.StartComm()) << "port " << static_cast<int>(Port);
    EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr) << "port " << static_cast<int>(Port);
  }
}

}  // namespace
