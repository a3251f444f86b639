// quorvant-report beside Debian's own modem programs, each on a pseudo-terminal of the test's and
// never on a real port: mgetty waiting on a line, minicom and cu connected to one. While one of
// them has the line the report leaves it alone and says who has it; while the report probes a
// line they see its lock file and refuse it; a lock whose process has ended is removed and the
// line probed. They know only the system's lock folder (/var/lock), so these tests use it; every
// lock file and log they leave for the test's lines is removed afterwards.
#include "common/child_process.h"
#include "PtyModem.h"
#include "common/port_map.h"
#include "common/pty_pair.h"
#include "common/wait_until.h"
#include "common/whole_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvant::test::PortMap;
using quorvant::test::PtyPair;

constexpr auto ScanTimeout = 60s;
const std::string SystemLocks = "/var/lock";

bool Installed(const char* Program) {
  return access(Program, X_OK) == 0;
}

// The names the line may be locked by in the system's folder: LCK..<n> (cu), LCK..pts_<n>
// (minicom, mgetty).
std::vector<std::string> LockFilesOf(const std::string& Slave) {
  const std::string Number = fs::path(Slave).filename().string();
  return {SystemLocks + "/LCK.." + Number, SystemLocks + "/LCK..pts_" + Number};
}

std::string LockText(pid_t Pid) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%10d\n", static_cast<int>(Pid));
  return Text;
}

// A program run on a terminal of its own (the peers want one on their standard input and
// output), in a session of its own; killed and reaped when the object goes.
class PeerProgram {
 public:
  explicit PeerProgram(const std::vector<std::string>& Arguments) : Console(PtyPair::Line::raw) {
    const int Terminal = open(Console.slave_path().c_str(), O_RDWR | O_NOCTTY);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    for (int Fd : {0, 1, 2}) {
      posix_spawn_file_actions_adddup2(&Actions, Terminal, Fd);
    }
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> Argv;
    std::vector<std::string> Copy = Arguments;
    for (auto& Argument : Copy) {
      Argv.push_back(Argument.data());
    }
    Argv.push_back(nullptr);
    std::vector<std::string> Env = {"TERM=vt100", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> Envp;
    for (auto& Entry : Env) {
      Envp.push_back(Entry.data());
    }
    Envp.push_back(nullptr);
    if (posix_spawn(&Pid, Argv[0], &Actions, &Attributes, Argv.data(), Envp.data()) != 0) {
      Pid = -1;
    }
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
    close(Terminal);
  }
  ~PeerProgram() { Stop(); }
  PeerProgram(const PeerProgram&) = delete;
  PeerProgram& operator=(const PeerProgram&) = delete;

  pid_t pid() const { return Pid; }
  // Waits for the program to end on its own; its exit code, or nullopt when it is still running
  // after Timeout.
  std::optional<int> Ended(std::chrono::milliseconds Timeout) {
    std::optional<int> Code;
    (void)quorvant::test::wait_until(
        [&] {
          int Status = 0;
          if (waitpid(Pid, &Status, WNOHANG) == Pid) {
            Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            Pid = -1;
          }
          return Code.has_value();
        },
        Timeout);
    return Code;
  }
  // What it has written on its terminal so far.
  std::string Output() {
    Shown += Console.drain();
    return Shown;
  }
  void Stop() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      if (!Ended(5s)) {
        kill(Pid, SIGKILL);
        int Status = 0;
        waitpid(Pid, &Status, 0);
      }
      Pid = -1;
    }
  }

 private:
  PtyPair Console;
  pid_t Pid = -1;
  std::string Shown;
};

// Whether process Pid has Device open (its descriptors, as /proc lists them).
bool HasOpen(pid_t Pid, const std::string& Device) {
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Error)) {
    if (fs::read_symlink(Entry.path(), Error) == Device) {
      return true;
    }
  }
  return false;
}

class PeerProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "mgetty and cu open lines as root here; run as root";
    }
    for (const char* Program : {"/usr/sbin/mgetty", "/usr/bin/minicom", "/usr/bin/cu"}) {
      if (!Installed(Program)) {
        GTEST_SKIP() << Program << " is not installed and could not be (tests/peers/run "
                     << "installs Debian's mgetty, minicom and cu)";
      }
    }
    // cu opens the line as the uucp user.
    ASSERT_EQ(chmod(Line.slave_path().c_str(), 0666), 0);
    Map.link("COM1", Line.slave_path());
  }
  void TearDown() override {
    for (const auto& File : LockFilesOf(Line.slave_path())) {
      std::error_code Error;
      fs::remove(File, Error);
    }
  }

  nlohmann::json Report() {
    ChildProcess Run(QUORVANT_REPORT, {"--format", "json"},
                     {{"QUORVANT_PORTS", Map.folder()}, {"QUORVANT_LOCKS", SystemLocks}});
    std::string Output;
    EXPECT_EQ(Run.finish(ScanTimeout, &Output), std::optional<int>(0));
    return nlohmann::json::parse(Output, nullptr, false);
  }

  PortMap Map;
  PtyPair Line{PtyPair::Line::raw};
};

TEST_F(PeerProgramsTest, WhileMgettyWaitsOnTheLineTheReportSaysItHoldsItAndSendsItNothing) {
  const std::string Name = Line.slave_path().substr(5);  // "pts/3": mgetty's name, below /dev
  const std::string Log = "/var/log/mgetty/mg_" + Name.substr(0, 3) + "-" + Name.substr(4) + ".log";
  PeerProgram Mgetty({"/usr/sbin/mgetty", "-r", "-x", "5", "-s", "2400", Name});
  ASSERT_GT(Mgetty.pid(), 0);
  // mgetty has the line once it waits for a caller (it gives its lock up then, as its -r mode
  // does, and keeps the line open).
  ASSERT_TRUE(quorvant::test::wait_until(
      [&] {
        return HasOpen(Mgetty.pid(), Line.slave_path()) &&
               quorvant::test::read_whole_file(Log).find("waiting...") != std::string::npos;
      },
      10s))
      << quorvant::test::read_whole_file(Log);
  const std::size_t LogBefore = quorvant::test::read_whole_file(Log).size();
  const std::string LineBefore = Line.drain();

  const nlohmann::json Ports = Report();
  ASSERT_TRUE(Ports.is_array());
  EXPECT_EQ(Ports[0]["ati3"], "NO Response");
  EXPECT_EQ(Ports[0]["state"], "busy");
  EXPECT_NE(Ports[0]["detail"].get<std::string>().find("held by mgetty (pid " +
                                                       std::to_string(Mgetty.pid()) + ")"),
            std::string::npos)
      << Ports[0];
  EXPECT_EQ(Line.drain(), "") << "mgetty was made to answer something";
  const std::string LogAfter = quorvant::test::read_whole_file(Log).substr(LogBefore);
  EXPECT_EQ(LogAfter.find("ATI3"), std::string::npos) << LogAfter;
  EXPECT_EQ(LogAfter.find("ATH3"), std::string::npos) << LogAfter;
  (void)LineBefore;
  Mgetty.Stop();
  std::error_code Error;
  fs::remove(Log, Error);
}

TEST_F(PeerProgramsTest, WhileTheReportProbesALineMinicomAndCuSeeItsLockAndRefuse) {
  PtyModem Modem(Line.master(), Line.slave_path(), "PEER MODEM");
  ChildProcess Run(QUORVANT_REPORT, {"--format", "json"},
                   {{"QUORVANT_PORTS", Map.folder()}, {"QUORVANT_LOCKS", SystemLocks}});
  const std::string OurLock = LockFilesOf(Line.slave_path())[0];
  ASSERT_TRUE(quorvant::test::wait_until(
      [&] { return quorvant::test::read_whole_file(OurLock) == LockText(Run.pid()); }, 10s))
      << "no lock file of the report's at " << OurLock;
  for (const auto& File : LockFilesOf(Line.slave_path())) {
    EXPECT_EQ(quorvant::test::read_whole_file(File), LockText(Run.pid())) << File;
  }

  PeerProgram Cu({"/usr/bin/cu", "-l", Line.slave_path(), "-s", "2400"});
  const auto CuEnded = Cu.Ended(10s);
  EXPECT_TRUE(CuEnded.has_value() && *CuEnded != 0) << Cu.Output();
  EXPECT_NE(Cu.Output().find("Line in use"), std::string::npos) << Cu.Output();

  PeerProgram Minicom({"/usr/bin/minicom", "-D", Line.slave_path()});
  const auto MinicomEnded = Minicom.Ended(10s);
  EXPECT_TRUE(MinicomEnded.has_value() && *MinicomEnded != 0) << Minicom.Output();
  EXPECT_NE(Minicom.Output().find("is locked"), std::string::npos) << Minicom.Output();

  std::string Output;
  ASSERT_EQ(Run.finish(ScanTimeout, &Output), std::optional<int>(0));
  const auto Ports = nlohmann::json::parse(Output, nullptr, false);
  ASSERT_TRUE(Ports.is_array());
  EXPECT_EQ(Ports[0]["state"], "answered");
  EXPECT_EQ(Ports[0]["ati3"], "PEER MODEM");
  for (const auto& File : LockFilesOf(Line.slave_path())) {
    EXPECT_FALSE(fs::exists(File)) << File << " was left behind";
  }
}

TEST_F(PeerProgramsTest, WhileCuOrMinicomHasTheLineTheReportSaysWhoAndLeavesIt) {
  struct Row {
    std::vector<std::string> Arguments;
    std::string Program;
  };
  const Row Rows[] = {
      {{"/usr/bin/cu", "-l", Line.slave_path(), "-s", "2400"}, "cu"},
      {{"/usr/bin/minicom", "-D", Line.slave_path()}, "minicom"},
  };
  for (const Row& Peer : Rows) {
    SCOPED_TRACE(Peer.Program);
    PeerProgram Holder(Peer.Arguments);
    ASSERT_TRUE(
        quorvant::test::wait_until([&] { return HasOpen(Holder.pid(), Line.slave_path()); }, 10s))
        << Holder.Output();
    (void)Line.drain();  // minicom's modem initialisation
    const nlohmann::json Ports = Report();
    ASSERT_TRUE(Ports.is_array());
    EXPECT_EQ(Ports[0]["state"], "busy");
    EXPECT_NE(Ports[0]["detail"].get<std::string>().find("held by " + Peer.Program + " (pid " +
                                                         std::to_string(Holder.pid()) + ")"),
              std::string::npos)
        << Ports[0];
    EXPECT_EQ(Line.drain(), "") << "the report wrote to a line " << Peer.Program << " has";
    Holder.Stop();
    TearDown();  // the lock files a killed peer leaves
  }
}

TEST_F(PeerProgramsTest, AStaleLockOfAProgramThatEndedIsRemovedAndTheLineProbed) {
  PtyModem Modem(Line.master(), Line.slave_path(), "PEER MODEM");
  const pid_t Ended = fork();
  if (Ended == 0) {
    _exit(0);
  }
  int Status = 0;
  waitpid(Ended, &Status, 0);
  const std::string Stale = LockFilesOf(Line.slave_path())[1];
  std::ofstream(Stale) << LockText(Ended);
  const nlohmann::json Ports = Report();
  ASSERT_TRUE(Ports.is_array());
  EXPECT_EQ(Ports[0]["state"], "answered") << Ports[0];
  EXPECT_FALSE(fs::exists(Stale));
}

}  // namespace
