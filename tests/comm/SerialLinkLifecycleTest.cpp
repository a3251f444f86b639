// TSerialLink's working life: StartComm, SendData, StopComm end to end on pseudo-terminals and on
// the scripted device, the refusals, the half-open states after ECommsError, the log of a start
// and a stop, and a stop that has to end a write worker stuck in a hung write.
#include "common/lines.h"
#include "comm/SerialLink.h"

#include "comm/CommMessages.h"
#include "comm/CommsLog.h"
#include "comm/LocalBlock.h"
#include "comm/ReadThread.h"
#include "comm/WriteThread.h"
#include "support/CommTestSupport.h"

#include <gtest/gtest.h>
#include <scripted_device.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using commtest::PumpPending;
using commtest::PumpUntil;

// ---- Another process that holds a port
// ----------------------------------------------------------- Run as this test program with
// QUORVANT_COMM_TEST_HOLD=<COM name>: opens the port the way the component does, says "held" (or
// "failed") on standard output, and keeps it until its standard input closes. Runs before main, so
// the test framework never starts in that process.
const bool HolderProcess = [] {
  const char* Name = std::getenv("QUORVANT_COMM_TEST_HOLD");
  if (Name == nullptr) {
    return false;
  }
  HANDLE Handle = CreateFileA(Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  std::puts(Handle == INVALID_HANDLE_VALUE ? "failed" : "held");
  std::fflush(stdout);
  char Byte;
  while (read(0, &Byte, 1) > 0) {
  }
  std::_Exit(0);
}();

class PortHolder {
 public:
  explicit PortHolder(const std::string& ComName) {
    int In[2], Out[2];
    EXPECT_EQ(pipe(In), 0);
    EXPECT_EQ(pipe(Out), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    posix_spawn_file_actions_addclose(&Actions, In[1]);
    posix_spawn_file_actions_addclose(&Actions, Out[0]);
    std::vector<std::string> Env;
    for (char** E = environ; *E != nullptr; ++E) {
      Env.emplace_back(*E);
    }
    Env.push_back("QUORVANT_COMM_TEST_HOLD=" + ComName);
    std::vector<char*> EnvP;
    for (auto& E : Env) {
      EnvP.push_back(E.data());
    }
    EnvP.push_back(nullptr);
    char Self[] = "/proc/self/exe";
    char* Argv[] = {Self, nullptr};
    EXPECT_EQ(posix_spawn(&Pid, "/proc/self/exe", &Actions, nullptr, Argv, EnvP.data()), 0);
    posix_spawn_file_actions_destroy(&Actions);
    close(In[0]);
    close(Out[1]);
    ToChild = In[1];
    char Reply[16] = {};
    std::size_t Got = 0;
    while (Got < sizeof Reply - 1) {
      const ssize_t N = read(Out[0], Reply + Got, 1);
      if (N <= 0 || Reply[Got] == '\n') {
        break;
      }
      Got += static_cast<std::size_t>(N);
    }
    close(Out[0]);
    Status = std::string(Reply, Got);
  }
  ~PortHolder() { Release(); }
  void Release() {
    if (ToChild >= 0) {
      close(ToChild);
      ToChild = -1;
      int Ignored;
      waitpid(Pid, &Ignored, 0);
    }
  }
  std::string Status;

 private:
  pid_t Pid = -1;
  int ToChild = -1;
};

// ---- Fixtures
// --------------------------------------------------------------------------------------

std::vector<std::string> LinesOf(const std::string& Text) {
  return quorvant::test::split_lines(Text);
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& Lines, const std::string& Line) {
  const auto It = std::find(Lines.begin(), Lines.end(), Line);
  return It == Lines.end() ? -1 : It - Lines.begin();
}

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32ext::clear_faults();
    win32ext::clear_debug_output();
    LogPath = Map.file("comms.log");
    Link.SetOnReceiveData([this](char* Buffer, WORD Length) {
      Received.append(Buffer, Length);
      ReceiveThreads.push_back(GetCurrentThreadId());
    });
  }
  void TearDown() override {
    win32ext::clear_faults();
    // The handlers a test sets capture its body's locals, gone by now; what is still queued for
    // the component must not reach them.
    Link.SetOnReceiveData({});
    Link.SetOnRequestHangup({});
    Link.StopComm();
    PumpPending();
  }

  std::string Log() { return commtest::read_whole_file(LogPath); }

  commtest::Watchdog Dog{90s, "lifecycle test"};
  commtest::PortMap Map;
  std::string LogPath;
  std::string Received;
  std::vector<DWORD> ReceiveThreads;
  TSerialLink Link{nullptr};
};

// ---- End to end on a pseudo-terminal
// --------------------------------------------------------------

TEST_F(LifecycleTest, APtyPortIsOpenedWrittenReadAndClosedEndToEnd) {
  commtest::PtyPair Pty;
  Map.link("COM2", Pty.slave_path());
  Link.SetPort(tptTwo);
  Link.SetBaudRate(tbr2400);
  Link.SetStopBits(tsbTwo);
  ASSERT_TRUE(Link.StartComm());
  EXPECT_NE(TSerialLinkInternals::CommHandle(Link), nullptr);
  // Both workers run, the reader at the highest priority, the writer just above normal.
  ASSERT_NE(TSerialLinkInternals::ReadThread(Link), nullptr);
  ASSERT_NE(TSerialLinkInternals::WriteThread(Link), nullptr);
  EXPECT_EQ(GetThreadPriority(TSerialLinkInternals::ReadThread(Link)->Handle()),
            THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(GetThreadPriority(TSerialLinkInternals::WriteThread(Link)->Handle()),
            THREAD_PRIORITY_ABOVE_NORMAL);

  // The write worker takes messages once it runs; the owner waits before its first block.
  EXPECT_TRUE(Link.Delay(300));
  ASSERT_TRUE(Link.SendData("ATI3\r", 5));
  EXPECT_EQ(Pty.read(5, 10s), "ATI3\r");
  ASSERT_TRUE(Link.SendData("ATH3\r", 5));
  const std::string Big(3000, 'z');
  ASSERT_TRUE(Link.SendData(Big.data(), static_cast<WORD>(Big.size())));
  EXPECT_EQ(Pty.read(5 + Big.size(), 10s), "ATH3\r" + Big);

  const DWORD Owner = GetCurrentThreadId();
  Pty.write("\r\nOK\r\n");
  ASSERT_TRUE(PumpUntil([this] { return Received.size() >= 6; }, 10s));
  EXPECT_EQ(Received, "\r\nOK\r\n");
  for (DWORD Thread : ReceiveThreads) {
    EXPECT_EQ(Thread, Owner);
  }

  Link.StopComm();
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::ReadThread(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::WriteThread(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::CloseEvent(Link), nullptr);
  // Closed for good: it opens again.
  ASSERT_TRUE(Link.StartComm());
  Link.StopComm();
}

TEST_F(LifecycleTest, AScriptedPortIsOpenedWrittenReadAndClosedEndToEnd) {
  win32ext::ScriptedDevice Device;
  ASSERT_TRUE(Device.link_as("COM8"));
  Link.SetPort(tptEight);
  ASSERT_TRUE(Link.StartComm());
  EXPECT_TRUE(Device.is_open());
  EXPECT_TRUE(Link.Delay(300));
  ASSERT_TRUE(Link.SendData("ATI3\r", 5));
  ASSERT_TRUE(Link.SendData("ATH3\r", 5));
  ASSERT_TRUE(Device.wait_written(10, 10s));
  EXPECT_EQ(Device.written(), "ATI3\rATH3\r");

  // Two bursts 50 ms apart make one block: the read ends once the line has been quiet 250 ms.
  const DWORD Owner = GetCurrentThreadId();
  Device.deliver("\r\nU.S. Robotics\r\n");
  Device.deliver("\r\nOK\r\n", 50ms);
  std::vector<std::string> Blocks;
  Link.SetOnReceiveData([&](char* Buffer, WORD Length) {
    Blocks.emplace_back(Buffer, Length);
    ReceiveThreads.push_back(GetCurrentThreadId());
  });
  ASSERT_TRUE(PumpUntil([&] { return !Blocks.empty(); }, 10s));
  EXPECT_EQ(Blocks, std::vector<std::string>{"\r\nU.S. Robotics\r\n\r\nOK\r\n"});
  EXPECT_EQ(ReceiveThreads, std::vector<DWORD>{Owner});

  Link.StopComm();
  EXPECT_TRUE(Device.wait_closed(10s));
  // The stop purged the receive side, then the transmit side.
  const auto Purges = Device.purges();
  EXPECT_NE(std::find(Purges.begin(), Purges.end(), DWORD{PURGE_RXABORT | PURGE_RXCLEAR}),
            Purges.end());
  EXPECT_NE(std::find(Purges.begin(), Purges.end(), DWORD{PURGE_TXABORT | PURGE_TXCLEAR}),
            Purges.end());
}

TEST_F(LifecycleTest, TheSpeedAndStopBitsShowOnThePtysFarEnd) {
  commtest::PtyPair Pty;
  Map.link("COM2", Pty.slave_path());
  Link.SetPort(tptTwo);
  for (auto [Rate, Speed] :
       {std::pair{tbr2400, speed_t{B2400}}, std::pair{tbr115200, speed_t{B115200}}}) {
    for (auto [Stop, TwoBits] : {std::pair{tsbOne, false}, std::pair{tsbTwo, true}}) {
      Link.SetBaudRate(Rate);
      Link.SetStopBits(Stop);
      ASSERT_TRUE(Link.StartComm());
      const termios Far = Pty.attributes();
      EXPECT_EQ(cfgetospeed(&Far), Speed);
      EXPECT_EQ((Far.c_cflag & CSTOPB) != 0, TwoBits);
      Link.StopComm();
    }
  }
}

// ---- The device name, from the port's ordinal -------------------------------------------------

TEST_F(LifecycleTest, TheDeviceNameIsComAndThePortsDigit) {
  for (int Ordinal = 1; Ordinal <= 8; ++Ordinal) {
    win32ext::ScriptedDevice Device;
    ASSERT_TRUE(Device.link_as("COM" + std::to_string(Ordinal)));
    Link.SetPort(static_cast<TPort>(Ordinal));
    ASSERT_TRUE(Link.StartComm()) << "COM" << Ordinal;
    EXPECT_EQ(Device.opens(), 1);
    Link.StopComm();
    EXPECT_TRUE(Device.wait_closed(10s));
    Map.link("COM" + std::to_string(Ordinal), "/nonexistent/quorvant-test-port");
  }
}

// ---- Refusals
// ------------------------------------------------------------------------------------

TEST_F(LifecycleTest, ASecondStartCommReturnsFalseWithNothingChanged) {
  win32ext::ScriptedDevice Device;
  ASSERT_TRUE(Device.link_as("COM1"));
  Link.SetPort(tptOne);
  Link.SetCommsLogFileName(LogPath);
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  ASSERT_TRUE(Device.wait_event_pending(10s));
  const HANDLE Handle = TSerialLinkInternals::CommHandle(Link);
  const HANDLE Event = TSerialLinkInternals::CloseEvent(Link);
  const auto* Reader = TSerialLinkInternals::ReadThread(Link);
  const auto* Writer = TSerialLinkInternals::WriteThread(Link);
  const std::size_t Calls = Device.calls().size();
  EXPECT_FALSE(Link.StartComm());
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), Handle);
  EXPECT_EQ(TSerialLinkInternals::CloseEvent(Link), Event);
  EXPECT_EQ(TSerialLinkInternals::ReadThread(Link), Reader);
  EXPECT_EQ(TSerialLinkInternals::WriteThread(Link), Writer);
  EXPECT_EQ(Device.calls().size(), Calls);
  EXPECT_EQ(Device.opens(), 1);
  Link.StopComm();
  // The log was not created anew by the refused start: the workers' lines from the first start
  // still come before the stop's.
  const auto Lines = LinesOf(Log());
  const auto Stopping = IndexOf(Lines, "Stopping the Comm");
  ASSERT_NE(Stopping, -1) << ::testing::PrintToString(Lines);
  EXPECT_GT(Stopping, 0) << ::testing::PrintToString(Lines);
  Link.SetCommsLogFileName("");
}

TEST_F(LifecycleTest, StopCommOnAClosedComponentDoesAndLogsNothing) {
  // A name is set but no log is open: any line would raise.
  Link.SetCommsLogFileName(LogPath);
  EXPECT_NO_THROW(Link.StopComm());
  EXPECT_NO_THROW(Link.StopComm());
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  Link.SetCommsLogFileName("");
}

TEST_F(LifecycleTest, APortHeldByAnotherProcessIsRefused) {
  commtest::PtyPair Pty;
  Map.link("COM6", Pty.slave_path());
  PortHolder Holder("COM6");
  ASSERT_EQ(Holder.Status, "held");
  Link.SetPort(tptSix);
  Link.SetCommsLogFileName(LogPath);
  EXPECT_FALSE(Link.StartComm());
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_EQ(Log(), "");
  Holder.Release();
  ASSERT_TRUE(Link.StartComm());
  Link.StopComm();
  Link.SetCommsLogFileName("");
}

TEST_F(LifecycleTest, APortHeldInThisProcessIsRefused) {
  win32ext::ScriptedDevice Device;
  ASSERT_TRUE(Device.link_as("COM7"));
  TSerialLink Other(nullptr);
  Other.SetPort(tptSeven);
  Link.SetPort(tptSeven);
  ASSERT_TRUE(Other.StartComm());
  EXPECT_FALSE(Link.StartComm());
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  Other.StopComm();
}

// A start that returns false after it opened the log leaves the log open: a later SendData with
// the name still set writes its line into it and returns false instead of raising, and the
// component's destruction closes the log with everything in it. What the start opened besides
// the log is closed again, and a start whose cause has gone works.
struct FalseStartRow {
  const char* Name;
  TPort Port;          // the component's port
  const char* LinkAs;  // the COM name the scripted device is linked as
  // Makes the start fail, after the log is open.
  std::function<void(commtest::PortMap&, win32ext::ScriptedDevice&)> Arrange;
  std::vector<std::string> Lines;   // what the failed start logs
  int Opens;                        // of the scripted device, which is closed again
  bool StartsAgain;                 // the cause was one call's failure: a second start works
  const char* Untouched = nullptr;  // a file of the map the start found and must leave as it was
};

void PrintTo(const FalseStartRow& Row, std::ostream* Os) {
  *Os << Row.Name;
}

class FalseStartTest : public LifecycleTest, public ::testing::WithParamInterface<FalseStartRow> {};

TEST_P(FalseStartTest, KeepsTheLogOpenSoLaterLinesGoIntoIt) {
  const FalseStartRow& Row = GetParam();
  win32ext::ScriptedDevice Device;
  ASSERT_TRUE(Device.link_as(Row.LinkAs));
  Row.Arrange(Map, Device);
  const int Fds = commtest::OpenDescriptorCount();
  {
    TSerialLink Failed(nullptr);
    Failed.SetPort(Row.Port);
    Failed.SetCommsLogFileName(LogPath);
    bool Started = true;
    EXPECT_NO_THROW(Started = Failed.StartComm());
    EXPECT_FALSE(Started);
    EXPECT_EQ(TSerialLinkInternals::CommHandle(Failed), nullptr);
    EXPECT_EQ(Device.opens(), Row.Opens);
    if (Row.Opens > 0) {
      EXPECT_TRUE(Device.wait_closed(10s));
    }
    EXPECT_EQ(commtest::OpenDescriptorCount(), Fds + 1);  // the log, and nothing else
    EXPECT_NO_THROW(Failed.StopComm());                   // closed: does and logs nothing
    bool Sent = true;
    EXPECT_NO_THROW(Sent = Failed.SendData("x", 1));
    EXPECT_FALSE(Sent);
    Failed.SetCommsLogFileName("");
    if (Row.StartsAgain) {
      // Its stop closes the log the failed start left open, as the destruction would.
      ASSERT_TRUE(Failed.StartComm());
      Failed.StopComm();
      EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
    }
  }
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  std::vector<std::string> Expected = Row.Lines;
  Expected.push_back("Write thread not created");
  EXPECT_EQ(LinesOf(Log()), Expected);
  if (Row.Untouched != nullptr) {
    EXPECT_EQ(commtest::read_whole_file(Map.file(Row.Untouched)), "not a port");
  }
}

const FalseStartRow FalseStartRows[] = {
    {"TheDeviceCannotBeOpened",
     tptOne,
     "COM1",
     [](commtest::PortMap&, win32ext::ScriptedDevice&) {
       win32ext::fail_next("CreateFileA", ERROR_FILE_NOT_FOUND);
     },
     {},
     0,
     true},
    // COM0 is no port name, whatever the map holds for it.
    {"PortNoneTriesCom0",
     tptNone,
     "COM0",
     [](commtest::PortMap&, win32ext::ScriptedDevice&) {},
     {},
     0,
     false},
    // The file is opened, found to be no terminal, and closed again, unchanged.
    {"TheDeviceIsNoCharacterDevice",
     tptOne,
     "COM1",
     [](commtest::PortMap& Map, win32ext::ScriptedDevice&) {
       const std::string Plain = Map.file("plain.txt");
       std::ofstream(Plain) << "not a port";
       Map.link("COM1", Plain);
     },
     {},
     0,
     false,
     "plain.txt"},
    {"TheStopEventCannotBeMade",
     tptOne,
     "COM1",
     [](commtest::PortMap&, win32ext::ScriptedDevice&) {
       win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_QUOTA);
     },
     {"Unable to CreateEvent: GetLastError returned: \"Not enough quota is available to process "
      "this command.",
      "\""},
     1,
     true},
};

INSTANTIATE_TEST_SUITE_P(Rows, FalseStartTest, ::testing::ValuesIn(FalseStartRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(LifecycleTest, ALogThatCannotBeCreatedRaisesBeforeTheDeviceIsTouched) {
  win32ext::ScriptedDevice Device;
  ASSERT_TRUE(Device.link_as("COM1"));
  Link.SetPort(tptOne);
  Link.SetCommsLogFileName(Map.file("missing-folder/comms.log"));
  EXPECT_THROW(Link.StartComm(), EInOutError);
  EXPECT_EQ(Device.opens(), 0);
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  Link.SetCommsLogFileName("");
}

// ---- SendData
// --------------------------------------------------------------------------------------

class SendDataTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    ASSERT_TRUE(Device.link_as("COM3"));
    Link.SetPort(tptThree);
    Link.SetCommsLogFileName(LogPath);
    Blocks = win32ext::local_blocks_outstanding();
  }
  void TearDown() override {
    LifecycleTest::TearDown();
    Link.SetCommsLogFileName("");
  }
  win32ext::ScriptedDevice Device;
  long Blocks = 0;
};

TEST_F(SendDataTest, OnAClosedComponentItLogsWriteThreadNotCreated) {
  ASSERT_TRUE(Link.StartComm());
  Link.SetCommsLogFileName("");  // silence the log while the port is open ...
  Link.StopComm();
  // ... and open a log of our own to see the line.
  Link.SetCommsLogFileName(LogPath);
  OpenCommsLog(LogPath, this);
  EXPECT_FALSE(Link.SendData("x", 1));
  CloseCommsLog(this);
  EXPECT_EQ(Log(), "Write thread not created\r\n");
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
  // With a name set but no log open, the line raises instead (file not open).
  EXPECT_THROW(Link.SendData("x", 1), EInOutError);
}

TEST_F(SendDataTest, ARefusedPostIsLoggedAndTheBlockReleased) {
  ASSERT_TRUE(Link.StartComm());
  win32ext::fail_next("PostThreadMessageA", ERROR_INVALID_THREAD_ID);
  EXPECT_FALSE(Link.SendData("ATI3\r", 5));
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
  Link.StopComm();
  EXPECT_TRUE(Contains(LinesOf(Log()), "Failed to Post to Write thread. "));
  EXPECT_EQ(Device.written(), "");
}

TEST_F(SendDataTest, AfterTheWriteWorkerHasEndedPostsAreRefused) {
  // Every event of the workers fails: both end at once, never taking messages.
  win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_MEMORY, 3, 1);
  bool HungUp = false;
  int Hangups = 0;
  Link.SetOnRequestHangup([&](TObject*) {
    HungUp = true;
    ++Hangups;
  });
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(PumpUntil([&] { return Hangups == 2; }, 10s));
  EXPECT_TRUE(HungUp);
  ASSERT_TRUE(WaitForSingleObject(TSerialLinkInternals::WriteThread(Link)->Handle(), 10000) ==
              WAIT_OBJECT_0);
  EXPECT_FALSE(Link.SendData("late", 4));
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
  Link.StopComm();
  const auto Lines = LinesOf(Log());
  EXPECT_TRUE(Contains(Lines, "Failed to Post to Write thread. "));
}

TEST_F(SendDataTest, NoMemoryForTheBlockIsLoggedAndFalse) {
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Link.Delay(300));
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(Link.SendData("ATI3\r", 5));
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
  Link.StopComm();
  EXPECT_TRUE(Contains(LinesOf(Log()),
                       "LocalAlloc: GetLastError returned: \"Not enough memory resources are "
                       "available to process this command."));
  EXPECT_EQ(Device.written(), "");
}

TEST_F(SendDataTest, CountZeroPostsAOneByteBlockThatWritesNothing) {
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Link.Delay(300));
  const std::size_t Mark = Device.calls().size();
  EXPECT_TRUE(Link.SendData(nullptr, 0));
  EXPECT_TRUE(Link.SendData("after", 5));
  ASSERT_TRUE(Device.wait_written(5, 10s));
  EXPECT_EQ(Device.written(), "after");
  std::vector<DWORD> Writes;
  const auto Calls = Device.calls();
  for (std::size_t I = Mark; I < Calls.size(); ++I) {
    if (Calls[I].call == "WriteFile") {
      Writes.push_back(Calls[I].value);
    }
  }
  EXPECT_EQ(Writes, (std::vector<DWORD>{0, 5}));
  Link.StopComm();
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

// Stands in for the write worker so that the test receives the requests SendData posts: each
// one's count, the size of its block, and the block read as the zero-terminated text it is
// promised to be (never past the block's end).
class RequestCatcher : public TWriteThread {
 public:
  struct Request {
    WPARAM Count = 0;
    SIZE_T Size = 0;
    std::string Text;
  };
  RequestCatcher() : TWriteThread(true) {}
  ~RequestCatcher() override { CloseHandle(FReady); }
  HANDLE FReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // set once its queue exists
  std::vector<Request> FTaken;                                  // read once the thread has ended

 protected:
  void Execute() override {
    MSG Msg;
    PeekMessageA(&Msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(FReady);
    while (GetMessageA(&Msg, nullptr, 0, 0) > 0) {
      if (Msg.hwnd != nullptr || Msg.message != UM_COMMWRITE) {
        continue;
      }
      const TLocalBlock Block(reinterpret_cast<void*>(Msg.lParam));
      Request Taken{Msg.wParam, LocalSize(Block.Get()), {}};
      Taken.Text.assign(Block.Get(), strnlen(Block.Get(), Taken.Size));
      FTaken.push_back(std::move(Taken));
    }
  }
};

// SendData's block holds Count + 1 bytes, the Count bytes and a zero, so that the write worker
// may read it as text; Count 0 gives a block of just the zero.
TEST_F(SendDataTest, TheBlockHoldsTheBytesAndAZeroAfterThem) {
  RequestCatcher Catcher;
  Catcher.Resume();
  ASSERT_EQ(WaitForSingleObject(Catcher.FReady, 10000), WAIT_OBJECT_0);
  TSerialLinkInternals::SetWriteThread(Link, &Catcher);
  const std::string Texts[] = {"", "ATI3\r", std::string(24, 'z'), std::string(2047, 'y')};
  for (const std::string& Text : Texts) {
    EXPECT_TRUE(Link.SendData(Text.data(), static_cast<WORD>(Text.size())));
  }
  TSerialLinkInternals::SetWriteThread(Link, nullptr);
  ASSERT_TRUE(PostThreadMessageA(Catcher.ThreadID(), WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(Catcher.Handle(), 10000), WAIT_OBJECT_0);

  ASSERT_EQ(Catcher.FTaken.size(), std::size(Texts));
  for (std::size_t I = 0; I < std::size(Texts); ++I) {
    const auto& Taken = Catcher.FTaken[I];
    EXPECT_EQ(Taken.Count, Texts[I].size());
    EXPECT_EQ(Taken.Size, Texts[I].size() + 1)
        << "block of the " << Texts[I].size() << "-byte text";
    EXPECT_EQ(Taken.Text, Texts[I]);  // the zero right after the bytes ends the text
  }
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

// ---- Blocks posted before the stop ----------------------------------------------------------

TEST_F(SendDataTest, BlocksPostedBeforeStopCommAreDeliveredAfterIt) {
  Link.SetCommsLogFileName("");
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  // A full buffer completes the read at once; the block waits in the queue, not dispatched.
  const std::string Burst(2048, 'r');
  Device.deliver(Burst);
  const DWORD Woke = MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_POSTMESSAGE);
  ASSERT_EQ(Woke, WAIT_OBJECT_0);
  Link.StopComm();
  EXPECT_EQ(Received, "");
  PumpUntil([&] { return Received.size() >= Burst.size(); }, 10s);
  EXPECT_EQ(Received, Burst);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

// ---- The log of a start and a stop --------------------------------------------------------

TEST_F(SendDataTest, TheLogOfAStartAndStopWithNoTraffic) {
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  ASSERT_TRUE(Device.wait_event_pending(10s));
  Link.StopComm();
  const auto Lines = LinesOf(Log());
  // The read worker's arming lines, then the owner's stop, with the workers' last lines woven
  // in: each worker ends after the stop event is set, the read worker before its wait is over.
  // Exactly these lines, each once.
  std::vector<std::string> Sorted = Lines;
  std::sort(Sorted.begin(), Sorted.end());
  std::vector<std::string> Expected = {"Closing Read Thread ",
                                       "Closing Write Thread",
                                       "Read thread shutting down",
                                       "Stopping the Comm",
                                       "Waiting for a CommEvent (Error) to occur.",
                                       "Waiting for data from comm connection.",
                                       "Write thread shutting down"};
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Sorted, Expected) << ::testing::PrintToString(Lines);
  const auto At = [&](const char* Line) { return IndexOf(Lines, Line); };
  // The event wait is armed (and logged) before the read; the read's line may come after the
  // stop began, since the device shows the read pending before the worker has logged it.
  EXPECT_LT(At("Waiting for a CommEvent (Error) to occur."), At("Stopping the Comm"));
  EXPECT_LT(At("Waiting for a CommEvent (Error) to occur."),
            At("Waiting for data from comm connection."));
  EXPECT_LT(At("Waiting for data from comm connection."), At("Read thread shutting down"));
  EXPECT_EQ(At("Closing Read Thread "), At("Stopping the Comm") + 1);
  EXPECT_LT(At("Closing Read Thread "), At("Read thread shutting down"));
  EXPECT_LT(At("Read thread shutting down"), At("Closing Write Thread"));
  EXPECT_LT(At("Closing Read Thread "), At("Write thread shutting down"));
  EXPECT_EQ(win32ext::debug_output(), "Time to Exit");
  // Closed with the port: a further line has no open log.
  EXPECT_THROW(WriteLog("after"), EInOutError);
}

// The name emptied while the port is open: the stop still closes the log this start opened.
TEST_F(SendDataTest, TheLogIsClosedByTheStopAlsoWhenTheNameWasEmptied) {
  const int Fds = commtest::OpenDescriptorCount();
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  Link.SetCommsLogFileName("");
  Link.StopComm();
  ASSERT_TRUE(Device.wait_closed(10s));
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  // A later start with a name creates the log anew.
  Link.SetCommsLogFileName(LogPath);
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  Link.StopComm();
  const auto Lines = LinesOf(Log());
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.front(), "Waiting for a CommEvent (Error) to occur.");
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "Stopping the Comm"), 1);
}

// Two components with names: the second start closes the first log; each stop closes only its
// own; nothing stays open.
TEST_F(SendDataTest, TwoComponentsWithNamesLeaveNoLogOpen) {
  win32ext::ScriptedDevice OtherDevice;
  ASSERT_TRUE(OtherDevice.link_as("COM4"));
  const std::string OtherLog = Map.file("other.log");
  const int Fds = commtest::OpenDescriptorCount();
  TSerialLink Other(nullptr);  // empties the process-wide name
  Other.SetPort(tptFour);
  Other.SetCommsLogFileName(OtherLog);
  Link.SetCommsLogFileName(LogPath);
  ASSERT_TRUE(Other.StartComm());
  ASSERT_TRUE(OtherDevice.wait_read_pending(10s));
  ASSERT_TRUE(Link.StartComm());  // closes Other's log, opens its own
  ASSERT_TRUE(Device.wait_read_pending(10s));
  // Other's lines up to its start went into its own file, closed and written out by now.
  EXPECT_TRUE(Contains(LinesOf(commtest::read_whole_file(OtherLog)),
                       "Waiting for a CommEvent (Error) to occur."));
  Link.StopComm();  // its own log
  Link.SetCommsLogFileName("");
  Other.StopComm();  // its log is already closed: nothing to close
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
}

// A name assigned while the port is open does not move the log: lines stay in the file the start
// opened, the stop closes that file, and no file of the new name is made.
TEST_F(SendDataTest, ANameAssignedWhileOpenDoesNotMoveTheLog) {
  const std::string Moved = Map.file("moved.log");
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  Link.SetCommsLogFileName(Moved);
  Link.StopComm();
  EXPECT_TRUE(Contains(LinesOf(Log()), "Stopping the Comm"));
  EXPECT_FALSE(std::filesystem::exists(Moved));
}

// A component constructed after the name was set switches the writer off for everyone; the first
// component's start still creates its file anew, which then stays empty.
TEST_F(SendDataTest, AnotherComponentsConstructionSilencesTheLogButTheStartStillEmptiesIt) {
  std::ofstream(LogPath) << "an earlier run\r\n";
  TSerialLink Later(nullptr);
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  Link.StopComm();
  EXPECT_EQ(Log(), "");
}

// Logging while a name is set but no log is open (here only another component has a name) is an
// I/O error: the owner's lines raise it to the caller, the workers swallow theirs and go on.
TEST_F(SendDataTest, AnUnopenedLogRaisesFromTheOwnersLinesWhileTheWorkersGoOn) {
  TSerialLink Named(nullptr);  // empties the name, then sets it for everyone
  Link.SetCommsLogFileName("");
  Named.SetCommsLogFileName(Map.file("never-opened.log"));
  ASSERT_TRUE(Link.StartComm());  // no name of its own: opens no log
  ASSERT_TRUE(Device.wait_read_pending(10s));
  ASSERT_TRUE(Link.Delay(300));
  ASSERT_TRUE(Link.SendData("still written", 13));  // the write worker's line fails; it writes on
  ASSERT_TRUE(Device.wait_written(13, 10s));
  EXPECT_EQ(Device.written(), "still written");
  EXPECT_THROW(Link.StopComm(), EInOutError);  // "Stopping the Comm" raises; the port stays open
  EXPECT_NE(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_TRUE(Device.is_open());
  Named.SetCommsLogFileName("");
  Link.StopComm();
  EXPECT_TRUE(Device.wait_closed(10s));
  EXPECT_FALSE(std::filesystem::exists(Map.file("never-opened.log")));
}

// A device that goes away: each worker asks for a hang-up as it gives up, the component stays
// open until the owner stops it, and once the write worker has ended posts to it are refused.
TEST_F(SendDataTest, AVanishedDeviceAsksForHangUpAndStaysOpenUntilStopped) {
  std::vector<DWORD> HangupThreads;
  Link.SetOnRequestHangup([&](TObject* Sender) {
    EXPECT_EQ(Sender, &Link);
    HangupThreads.push_back(GetCurrentThreadId());
  });
  ASSERT_TRUE(Link.StartComm());
  ASSERT_TRUE(Device.wait_read_pending(10s));
  ASSERT_TRUE(Link.Delay(300));
  Device.vanish();
  ASSERT_TRUE(PumpUntil([&] { return !HangupThreads.empty(); }, 10s));
  EXPECT_NE(TSerialLinkInternals::CommHandle(Link), nullptr);  // nobody stopped it

  // The write worker learns of it from its next write, asks for a hang-up and ends.
  const std::size_t ReaderHangups = HangupThreads.size();
  ASSERT_TRUE(Link.SendData("x", 1));
  ASSERT_TRUE(PumpUntil([&] { return HangupThreads.size() > ReaderHangups; }, 10s));
  ASSERT_EQ(WaitForSingleObject(TSerialLinkInternals::WriteThread(Link)->Handle(), 10000),
            WAIT_OBJECT_0);
  EXPECT_FALSE(Link.SendData("y", 1));
  for (DWORD Thread : HangupThreads) {
    EXPECT_EQ(Thread, GetCurrentThreadId());
  }

  Link.StopComm();
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  const auto Lines = LinesOf(Log());
  EXPECT_TRUE(Contains(Lines, "Failed to Post to Write thread. "));
  EXPECT_TRUE(Contains(Lines, "Closing TAPI"));
  EXPECT_TRUE(Contains(Lines, "Stopping the Comm"));
  // Both workers had ended on their own: the stop ended none by force.
  EXPECT_FALSE(Contains(Lines, "Read thread not exiting.  Terminating it."));
  EXPECT_FALSE(Contains(Lines, "Write thread not exiting.  Terminating it."));
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

// ---- A worker that does not end ----------------------------------------------------------------

// A request behind a hung driver outlasts the purges and the CancelIo a worker ends with, so the
// worker is still waiting for it when the stop's 10000 ms are over: StopComm logs that it ends the
// worker, ends it without its cooperation, closes the port and returns, and the component starts
// and carries traffic again. The parked worker keeps what it held, for good, as a thread ended this
// way does on Windows too: its events, and for the write worker the block of its write (which the
// write could read until the port was closed); and the stop keeps the worker object with its
// thread handle, since it cannot know that the worker is parked rather than held somewhere it
// would run on from.
class StuckWorkerTest;
struct StuckWorkerRow {
  const char* Name;
  // Leaves the worker waiting for a request the device does not complete.
  std::function<void(StuckWorkerTest&)> Stick;
  void (*Unstick)(win32ext::ScriptedDevice&);
  const char* Closing;       // the stop's first line for the stuck worker
  const char* ShuttingDown;  // the stuck worker's own last line
  const char* Terminating;   // the stop's line when it ends the worker
  const char* OtherShuttingDown;
  const char* OtherTerminating;
  long KeptBlocks;   // what the forced end costs: blocks
  long KeptHandles;  // and handles
};
void PrintTo(const StuckWorkerRow& Row, std::ostream* Os) {
  *Os << Row.Name;
}

class StuckWorkerTest : public SendDataTest, public ::testing::WithParamInterface<StuckWorkerRow> {
 public:
  // The write worker refuses posts until it takes messages; the owner retries instead of waiting
  // a fixed time.
  bool Send(const char* Text) {
    return PumpUntil([&] { return Link.SendData(Text, static_cast<WORD>(std::strlen(Text))); },
                     10s);
  }
  win32ext::ScriptedDevice& TheDevice() { return Device; }
};

TEST_P(StuckWorkerTest, IsEndedAfterTheWaitAndTheLinkStartsAgain) {
  const StuckWorkerRow& Row = GetParam();
  commtest::Watchdog StopDog(60s, "stop of a worker stuck behind a hung driver");
  const long Parked = win32ext::threads_parked();
  const long Handles = commtest::HandleCount();
  ASSERT_TRUE(Link.StartComm());
  Row.Stick(*this);

  const auto Start = std::chrono::steady_clock::now();
  Link.StopComm();
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 9s);  // the worker was given its time
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::WriteThread(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::ReadThread(Link), nullptr);
  EXPECT_TRUE(Device.wait_closed(10s));
  EXPECT_TRUE(PumpUntil([&] { return win32ext::threads_parked() == Parked + 1; }, 10s));

  // The worker reached its end, where its purge and CancelIo could not end the request it then
  // waited for; the other worker ended on the stop request.
  const auto Lines = LinesOf(Log());
  const auto At = [&](const char* Line) { return IndexOf(Lines, Line); };
  ASSERT_NE(At(Row.Terminating), -1) << ::testing::PrintToString(Lines);
  // The stop event is shared: both workers head for their end once the read worker's stop has
  // set it.
  EXPECT_LT(At("Closing Read Thread "), At(Row.ShuttingDown));
  EXPECT_LT(At(Row.ShuttingDown), At(Row.Terminating));
  EXPECT_LT(At(Row.Closing), At(Row.Terminating));
  EXPECT_NE(At(Row.OtherShuttingDown), -1);
  EXPECT_EQ(At(Row.OtherTerminating), -1);
  // What the forced end costs, and no more. Everything else the stop owns (port, stop event, the
  // other worker's thread handle and events) is closed.
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks + Row.KeptBlocks);
  EXPECT_EQ(commtest::HandleCount(), Handles + Row.KeptHandles);

  // Nothing of the first start is in the way of the next: the new block reaches the device, and
  // data comes in.
  Row.Unstick(Device);
  ASSERT_TRUE(Link.StartComm());
  EXPECT_EQ(Device.opens(), 2);
  ASSERT_TRUE(Send("ATH3\r"));
  ASSERT_TRUE(Device.wait_written(5, 10s));
  EXPECT_EQ(Device.written(), "ATH3\r");  // a block stuck in the first start never got there
  Device.deliver("\r\nOK\r\n");
  ASSERT_TRUE(PumpUntil([this] { return Received.size() >= 6; }, 10s));
  EXPECT_EQ(Received, "\r\nOK\r\n");
  Link.StopComm();
  EXPECT_TRUE(Device.wait_closed(10s));
  const auto Again = LinesOf(Log());
  EXPECT_TRUE(Contains(Again, Row.ShuttingDown)) << ::testing::PrintToString(Again);
  EXPECT_FALSE(Contains(Again, Row.Terminating));
  EXPECT_EQ(win32ext::threads_parked(), Parked + 1);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks + Row.KeptBlocks);
  EXPECT_EQ(commtest::HandleCount(), Handles + Row.KeptHandles);
}

const StuckWorkerRow StuckWorkerRows[] = {
    // The read worker's stalled read: it waits for that read at its end, after its CancelIo.
    // It keeps its two events; no block.
    {"ReadWorkerInAHungRead",
     [](StuckWorkerTest& Self) {
       ASSERT_TRUE(Self.TheDevice().wait_read_pending(10s));
       Self.TheDevice().stall_reads(true);
     },
     [](win32ext::ScriptedDevice& Device) { Device.stall_reads(false); }, "Closing Read Thread ",
     "Read thread shutting down", "Read thread not exiting.  Terminating it.",
     "Write thread shutting down", "Write thread not exiting.  Terminating it.", 0, 3},
    // The write worker's stalled write: it keeps the write's block and event.
    {"WriteWorkerInAHungWrite",
     [](StuckWorkerTest& Self) {
       Self.TheDevice().stall_writes(true);
       ASSERT_TRUE(Self.Send("ATI3\r"));
       ASSERT_TRUE(Self.TheDevice().wait_write_pending(10s));
     },
     [](win32ext::ScriptedDevice& Device) { Device.stall_writes(false); }, "Closing Write Thread",
     "Write thread shutting down", "Write thread not exiting.  Terminating it.",
     "Read thread shutting down", "Read thread not exiting.  Terminating it.", 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Rows, StuckWorkerTest, ::testing::ValuesIn(StuckWorkerRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A stop whose wait for a worker fails treats it as a wait that ran out: the worker is ended
// without its cooperation and the stop goes on, never waiting for it without bound. Here the
// write worker is stuck behind a hung driver, which only the port's closing (after the wait)
// would end.
TEST_F(SendDataTest, AFailedWaitForAStuckWorkerEndsItAsATimeOutWould) {
  commtest::Watchdog StopDog(30s, "stop whose wait for a stuck write worker fails");
  const long Parked = win32ext::threads_parked();
  ASSERT_TRUE(Link.StartComm());
  Device.stall_writes(true);
  ASSERT_TRUE(PumpUntil([&] { return Link.SendData("ATI3\r", 5); }, 10s));
  ASSERT_TRUE(Device.wait_write_pending(10s));
  // The stop's wait for the write worker: after the wait for the read worker and the one that
  // freeing the ended read worker makes (neither worker waits this way while it ends).
  win32ext::fail_next("WaitForSingleObject", ERROR_INVALID_HANDLE, 1, 2);
  Link.StopComm();
  EXPECT_EQ(TSerialLinkInternals::WriteThread(Link), nullptr);
  EXPECT_TRUE(Device.wait_closed(10s));
  EXPECT_TRUE(PumpUntil([&] { return win32ext::threads_parked() == Parked + 1; }, 10s));
  const auto Lines = LinesOf(Log());
  EXPECT_TRUE(Contains(Lines, "Write thread not exiting.  Terminating it."))
      << ::testing::PrintToString(Lines);
  EXPECT_FALSE(Contains(Lines, "Read thread not exiting.  Terminating it."));
  Device.stall_writes(false);
}

// ---- The owner's purges in the stop ------------------------------------------------------------

// The stop purges the receive side (PURGE_RXABORT | PURGE_RXCLEAR) before it waits for the read
// worker and the transmit side (PURGE_TXABORT | PURGE_TXCLEAR) before it waits for the write
// worker. A worker that ended on its own before the stop purged at its end already, so from the
// stop's start the device records only the owner's purges, and the purge of a read worker that
// ends on the stop request; the owner's transmit purge comes after that worker has ended.
struct StopPurgeRow {
  const char* Name;
  // Brings the open link to the point where the stop begins.
  std::function<void(TSerialLink&, win32ext::ScriptedDevice&)> Prepare;
  std::vector<std::string> Expected;  // the purges and the port's close, from the stop's start
};

void PrintTo(const StopPurgeRow& Row, std::ostream* Os) {
  *Os << Row.Name;
}

class StopPurgeTest : public SendDataTest, public ::testing::WithParamInterface<StopPurgeRow> {};

TEST_P(StopPurgeTest, PurgeEachSideBeforeWaitingForItsWorker) {
  const StopPurgeRow& Row = GetParam();
  Row.Prepare(Link, Device);
  const std::size_t Mark = Device.calls().size();
  Link.StopComm();
  ASSERT_TRUE(Device.wait_closed(10s));
  std::vector<std::string> Seen;
  const auto Calls = Device.calls();
  for (std::size_t I = Mark; I < Calls.size(); ++I) {
    if (Calls[I].call == "PurgeComm" || Calls[I].call == "CloseHandle") {
      Seen.push_back(Calls[I].call + " " + std::to_string(Calls[I].value));
    }
  }
  EXPECT_EQ(Seen, Row.Expected);
}

bool WorkerEnded(TThread* Worker) {
  return Worker != nullptr && WaitForSingleObject(Worker->Handle(), 10000) == WAIT_OBJECT_0;
}

const StopPurgeRow StopPurgeRows[] = {
    {"BothWorkersEndedOnTheirOwn",
     [](TSerialLink& Link, win32ext::ScriptedDevice&) {
       // Every event of the workers fails: both end at once.
       win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_MEMORY, 3, 1);
       ASSERT_TRUE(Link.StartComm());
       ASSERT_TRUE(WorkerEnded(TSerialLinkInternals::ReadThread(Link)));
       ASSERT_TRUE(WorkerEnded(TSerialLinkInternals::WriteThread(Link)));
     },
     {"PurgeComm 10", "PurgeComm 5", "CloseHandle 0"}},
    {"TheWriteWorkerEndedOnItsOwn",
     [](TSerialLink& Link, win32ext::ScriptedDevice& Device) {
       ASSERT_TRUE(Link.StartComm());
       ASSERT_TRUE(Device.wait_event_pending(10s));
       ASSERT_TRUE(Device.wait_read_pending(10s));
       Device.fail_next(win32ext::ScriptedCall::WriteFile, ERROR_GEN_FAILURE);
       ASSERT_TRUE(PumpUntil([&] { return Link.SendData("x", 1); }, 10s));
       ASSERT_TRUE(WorkerEnded(TSerialLinkInternals::WriteThread(Link)));
     },
     {"PurgeComm 10", "PurgeComm 10", "PurgeComm 5", "CloseHandle 0"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, StopPurgeTest, ::testing::ValuesIn(StopPurgeRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Half open after ECommsError --------------------------------------------------------------

// A worker that cannot be made raises ECommsError from StartComm and leaves the component half
// open: the port and the stop event stay, and what was made of the workers. StopComm closes it
// all, and the next start opens the port again and carries traffic both ways.
struct HalfOpenRow {
  const char* Name;
  int Skip;  // CreateThread calls that succeed first
  const char* Message;
  bool Reader;                     // the read worker was made
  std::vector<std::string> Lines;  // logged, in this order
  bool OnlyThose;                  // and nothing else
  std::vector<std::string> NotLogged;
};
void PrintTo(const HalfOpenRow& Row, std::ostream* Os) {
  *Os << Row.Name;
}

class HalfOpenTest : public SendDataTest, public ::testing::WithParamInterface<HalfOpenRow> {};

TEST_P(HalfOpenTest, StopCommClosesItAndTheNextStartCarriesTraffic) {
  const HalfOpenRow& Row = GetParam();
  const int Fds = commtest::OpenDescriptorCount();
  const int Threads = commtest::ThreadCount();
  win32ext::fail_next("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 1, Row.Skip);
  try {
    Link.StartComm();
    FAIL() << "no ECommsError";
  } catch (const ECommsError& Error) {
    EXPECT_EQ(Error.Message(), Row.Message);
  }
  EXPECT_NE(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_NE(TSerialLinkInternals::CloseEvent(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::ReadThread(Link) != nullptr, Row.Reader);
  EXPECT_EQ(TSerialLinkInternals::WriteThread(Link), nullptr);
  EXPECT_TRUE(Device.is_open());
  if (Row.Reader) {
    ASSERT_TRUE(Device.wait_read_pending(10s));
  }
  EXPECT_FALSE(Link.StartComm());       // it counts as open
  EXPECT_FALSE(Link.SendData("x", 1));  // no write worker
  Link.StopComm();
  EXPECT_EQ(TSerialLinkInternals::CommHandle(Link), nullptr);
  EXPECT_EQ(TSerialLinkInternals::ReadThread(Link), nullptr);
  EXPECT_TRUE(Device.wait_closed(10s));
  const auto Lines = LinesOf(Log());
  if (Row.OnlyThose) {
    EXPECT_EQ(Lines, Row.Lines);
  }
  std::ptrdiff_t Last = -1;
  for (const std::string& Line : Row.Lines) {
    const std::ptrdiff_t At = IndexOf(Lines, Line);
    EXPECT_GT(At, Last) << Line << " in " << ::testing::PrintToString(Lines);
    Last = At;
  }
  for (const std::string& Line : Row.NotLogged) {
    EXPECT_FALSE(Contains(Lines, Line)) << Line;
  }
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  EXPECT_TRUE(PumpUntil([&] { return commtest::ThreadCount() <= Threads; }, 10s))
      << "a worker of the failed start is still running";

  ASSERT_TRUE(Link.StartComm());
  EXPECT_EQ(Device.opens(), 2);
  ASSERT_TRUE(PumpUntil([&] { return Link.SendData("ATI3\r", 5); }, 10s));
  ASSERT_TRUE(Device.wait_written(5, 10s));
  EXPECT_EQ(Device.written(), "ATI3\r");
  Device.deliver("\r\nOK\r\n");
  EXPECT_TRUE(PumpUntil([this] { return Received == "\r\nOK\r\n"; }, 10s)) << Received;
  Link.StopComm();
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

const HalfOpenRow HalfOpenRows[] = {
    {"NoReadWorker",
     0,
     "Unable to create Read thread",
     false,
     {"Unable to create Read threadGetLastError returned: \"Not enough memory resources are "
      "available to process this command.",
      "\"", "Write thread not created", "Stopping the Comm"},
     true,
     {}},
    {"NoWriteWorker",
     1,
     "Unable to create Write thread",
     true,
     {"Unable to create Write threadGetLastError returned: \"Not enough memory resources are "
      "available to process this command.",
      "Closing Read Thread ", "Read thread shutting down"},
     false,
     {"Closing Write Thread"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, HalfOpenTest, ::testing::ValuesIn(HalfOpenRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Delay -------------------------------------------------------------------------------------

TEST(DelayTest, ZeroAndNegativeReturnAtOnce) {
  commtest::Watchdog Dog(30s, "delay");
  TSerialLink Link(nullptr);
  for (int Ms : {0, -1, -300, INT32_MIN}) {
    EXPECT_TRUE(Link.Delay(Ms)) << Ms;
  }
}

TEST(DelayTest, LastsAtLeastTheTimeAskedAlsoAcrossTheClocksWrap) {
  commtest::Watchdog Dog(30s, "delay");
  TSerialLink Link(nullptr);
  for (DWORD Origin : {DWORD{1000}, DWORD{0xFFFFFFFF - 100}, DWORD{0xFFFFFFFF}}) {
    win32ext::set_time_origin(Origin);
    const DWORD Before = timeGetTime();
    EXPECT_TRUE(Link.Delay(300));
    const DWORD Elapsed = timeGetTime() - Before;
    EXPECT_GE(Elapsed, 300u) << "origin " << Origin;
    if (Origin > 0xFFFFFF00u) {
      EXPECT_LT(timeGetTime(), Before) << "the clock did not wrap";
    }
  }
}

}  // namespace
