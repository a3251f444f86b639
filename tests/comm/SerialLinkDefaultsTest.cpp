// The two sets of defaults: the constructor's values govern a new component and every property a
// form description leaves out; the published table defaults only decide what is left out.
#include "comm/SerialLink.h"

#include "support/SerialLinkInternals.h"

#include <gtest/gtest.h>
#include <vcl/Classes.h>

#include <string>

namespace {

void ExpectConstructorValues(const TSerialLink& Link) {
  EXPECT_EQ(Link.Port(), tptNone);
  EXPECT_EQ(Link.BaudRate(), tbr9600);
  EXPECT_EQ(Link.Parity(), tpNone);
  EXPECT_EQ(Link.DataBits(), tdbEight);
  EXPECT_EQ(Link.StopBits(), tsbOne);
  EXPECT_EQ(Link.WriteBufferSize(), 2048);
  EXPECT_EQ(Link.ReadBufferSize(), 2048);
  EXPECT_EQ(Link.RxFullCount(), 1024);
  EXPECT_EQ(Link.TxLowCount(), 1024);
  EXPECT_EQ(Link.XonLim(), 0);
  EXPECT_EQ(Link.XoffLim(), 0);
  EXPECT_TRUE(Link.Events() == TCommEvents{});
  EXPECT_TRUE(Link.Flags() == TFlags{});
  EXPECT_EQ(Link.CommsLogFileName(), "");
  EXPECT_FALSE(Link.OnReceiveData());
  EXPECT_FALSE(Link.OnRequestHangup());
}

TEST(DefaultsTest, AComponentCreatedInCodeHasTheConstructorsValues) {
  TSerialLink Link(nullptr);
  ExpectConstructorValues(Link);
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::CloseEvent(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::ReadThread(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::WriteThread(Link), nullptr);
  EXPECT_NE(TSerialLinkInternals::NotifyWnd(Link), nullptr);
}

// Values equal to the table defaults are left out of a description, so they come back as the
// constructor's values: XonLim 100 comes back 0, XoffLim 1024 comes back 0, Flags 0x6018 [].
TEST(DefaultsTest, TableDefaultsAreLeftOutAndComeBackAsTheConstructorsValues) {
  RegisterClass<TSerialLink>();
  TComponent Root(nullptr);
  Root.SetName("Root");
  auto* Written = new TSerialLink(&Root);  // owned by Root
  Written->SetName("Comm1");
  Written->SetXonLim(100);
  Written->SetXoffLim(1024);
  Written->SetFlags(TFlags{tfcCtsFlow, tfcDsrFlow, tfcDtrFlow, tfcRtsFlow});
  ASSERT_EQ(Written->Flags().Word(), 0x6018);
  const std::string Text = WriteComponentText(Root);
  EXPECT_EQ(Text.find("XonLim"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("XoffLim"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Flags"), std::string::npos) << Text;
  EXPECT_NE(Text.find("object Comm1: TSerialLink"), std::string::npos) << Text;

  TComponent Copy(nullptr);
  ReadComponentText(Copy, Text);
  auto* Read = dynamic_cast<TSerialLink*>(Copy.FindComponent("Comm1"));
  ASSERT_NE(Read, nullptr);
  ExpectConstructorValues(*Read);
}

// The application's design: values differing from the table defaults are written and read back.
TEST(DefaultsTest, TheApplicationsDesignIsReadBackWithItsValues) {
  RegisterClass<TSerialLink>();
  TComponent Root(nullptr);
  ReadComponentText(Root,
                    "object Root: TComponent\n"
                    "  object Comm1: TSerialLink\n"
                    "    Port = tptTwo\n"
                    "    BaudRate = tbr2400\n"
                    "    XonLim = 1000\n"
                    "    XoffLim = 1000\n"
                    "    Flags = []\n"
                    "  end\n"
                    "end\n");
  auto* Comm1 = dynamic_cast<TSerialLink*>(Root.FindComponent("Comm1"));
  ASSERT_NE(Comm1, nullptr);
  EXPECT_EQ(Comm1->Port(), tptTwo);
  EXPECT_EQ(Comm1->BaudRate(), tbr2400);
  EXPECT_EQ(Comm1->XonLim(), 1000);
  EXPECT_EQ(Comm1->XoffLim(), 1000);
  EXPECT_TRUE(Comm1->Flags() == TFlags{});
  EXPECT_EQ(Comm1->Parity(), tpNone);
  EXPECT_EQ(Comm1->ReadBufferSize(), 2048);

  // Written again, Flags = [] differs from the table default and is kept.
  const std::string Text = WriteComponentText(Root);
  EXPECT_NE(Text.find("Flags = []"), std::string::npos) << Text;
  EXPECT_NE(Text.find("XonLim = 1000"), std::string::npos) << Text;
  EXPECT_NE(Text.find("BaudRate = tbr2400"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Parity"), std::string::npos) << Text;
}

// Every property with a non-default value survives a round trip.
TEST(DefaultsTest, EveryPropertyRoundTrips) {
  RegisterClass<TSerialLink>();
  TComponent Root(nullptr);
  Root.SetName("Root");
  auto* Link = new TSerialLink(&Root);
  Link->SetName("Comm1");
  Link->SetPort(tptEight);
  Link->SetBaudRate(tbr256000);
  Link->SetParity(tpMark);
  Link->SetDataBits(tdbFour);
  Link->SetStopBits(tsbTwo);
  Link->SetWriteBufferSize(1);
  Link->SetReadBufferSize(65535);
  Link->SetRxFullCount(3);
  Link->SetTxLowCount(4);
  Link->SetXonLim(5);
  Link->SetXoffLim(6);
  Link->SetEvents(TCommEvents{tceBreak, tceTxEmpty});
  Link->SetFlags(TFlags{tfcBinary, tfcD3});
  Link->SetCommsLogFileName("it's a log.txt");
  const std::string Text = WriteComponentText(Root);
  Link->SetCommsLogFileName("");

  TComponent Copy(nullptr);
  ReadComponentText(Copy, Text);
  auto* Read = dynamic_cast<TSerialLink*>(Copy.FindComponent("Comm1"));
  ASSERT_NE(Read, nullptr) << Text;
  EXPECT_EQ(Read->Port(), tptEight);
  EXPECT_EQ(Read->BaudRate(), tbr256000);
  EXPECT_EQ(Read->Parity(), tpMark);
  EXPECT_EQ(Read->DataBits(), tdbFour);
  EXPECT_EQ(Read->StopBits(), tsbTwo);
  EXPECT_EQ(Read->WriteBufferSize(), 1);
  EXPECT_EQ(Read->ReadBufferSize(), 65535);
  EXPECT_EQ(Read->RxFullCount(), 3);
  EXPECT_EQ(Read->TxLowCount(), 4);
  EXPECT_EQ(Read->XonLim(), 5);
  EXPECT_EQ(Read->XoffLim(), 6);
  EXPECT_TRUE(Read->Events() == (TCommEvents{tceBreak, tceTxEmpty}));
  EXPECT_EQ(Read->Flags().Word(), 0x8001);
  EXPECT_EQ(Read->CommsLogFileName(), "it's a log.txt");
  Read->SetCommsLogFileName("");
}

// A component in the design state gets no hidden window (and frees none).
TEST(DefaultsTest, InTheDesignStateNoHiddenWindowIsMade) {
  TComponent Designer(nullptr);
  Designer.SetDesigning(true);
  auto* Link = new TSerialLink(&Designer);
  EXPECT_TRUE(Link->ComponentState().Contains(csDesigning));
  EXPECT_EQ(TSerialLinkInternals::NotifyWnd(*Link), nullptr);
  delete Link;
}

}  // namespace
