// CommWndProc on every system: the workers' hang-up request becomes OnRequestHangup with the
// component as sender, other messages do nothing.
#include "comm/CommMessages.h"

#include "comm/SerialLink.h"
#include "support/CommWndProcFixture.h"
#include "support/SerialLinkInternals.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using commtest::CommWndProcTest;
using commtest::Message;

TEST_F(CommWndProcTest, HangupFiresTheHandlerWithTheComponentAsSender) {
  std::vector<TObject*> Senders;
  Link.SetOnRequestHangup([&Senders](TObject* Sender) { Senders.push_back(Sender); });
  TMessage M = Message(UM_COMMHANGUP, 0, 0);
  Link.CommWndProc(M);
  Link.CommWndProc(M);
  EXPECT_EQ(Senders, (std::vector<TObject*>{&Link, &Link}));
  EXPECT_EQ(M.Result, 0);
}

TEST_F(CommWndProcTest, HangupWithNoHandlerDoesNothing) {
  Link.SetOnReceiveData(Recorder());
  TMessage M = Message(UM_COMMHANGUP, 0, 0);
  Link.CommWndProc(M);
  EXPECT_TRUE(Got.empty());
  EXPECT_EQ(M.Result, 0);
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
}

TEST_F(CommWndProcTest, OtherMessagesDoNothing) {
  Link.SetOnReceiveData(Recorder());
  bool HungUp = false;
  Link.SetOnRequestHangup([&HungUp](TObject*) { HungUp = true; });
  // Windows' headers make these int macros, the POSIX layer UINT constants.
  for (UINT Msg : std::initializer_list<UINT>{WM_NULL, WM_TIMER, WM_USER, WM_USER + 3, WM_QUIT}) {
    TMessage M = Message(Msg, 5, 0);
    Link.CommWndProc(M);
    EXPECT_EQ(M.Result, 0);
  }
  EXPECT_TRUE(Got.empty());
  EXPECT_FALSE(HungUp);
}

}  // namespace
