// A port is exclusive as on Windows: CreateFileA refuses it (ERROR_ACCESS_DENIED, nothing written)
// while another program holds it in any of the ways Linux programs do (a UUCP lock file under any
// name of the device, the node open in another process), takes its own lock files while it has
// it, and gives the device back at CloseHandle as it found it. Real pseudo-terminals, a private
// COM port map and a private lock folder; the other programs are child processes of the test.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <win32ext/port_map.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "common/whole_file.h"
#include "serial/serial_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvant::test;

// A process other than the test: it runs `hold` (which opens what it is to hold), says so, and
// keeps what it opened until released or destroyed. It starts with the test's descriptors, the
// pseudo-terminal's master among them: `keep_master` says whether it keeps that (a software
// modem's far end) or closes it (a getty, which has only the line).
class OtherProgram {
 public:
  OtherProgram(const std::string& name, int master, bool keep_master,
               const std::function<bool()>& hold) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, name.c_str());
      ::close(ready[0]);
      ::close(release[1]);
      if (!keep_master)
        ::close(master);
      const char answer = hold() ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1)
        ::_exit(2);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~OtherProgram() { end(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool held() const { return held_; }
  pid_t pid() const { return pid_; }
  // Lets it go and waits for it to end.
  void end() {
    if (release_ < 0)
      return;
    ::close(release_);
    release_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// The id of a process that has ended: what a lock left by a crash holds.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

std::string lock_text(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

class ExclusiveUseTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    const char* saved = std::getenv("QUORVANT_LOCKS");
    saved_locks_ = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("QUORVANT_LOCKS", locks_.folder().c_str(), 1);
    // COM2 opens a link named as a software modem names its line, which leads to the slave.
    fs::create_symlink(pty_.slave_path(), line_);
    map_.link("COM2", line_);
    node_ = fs::path(pty_.slave_path()).filename().string();
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE)
      CloseHandle(port_);
    if (saved_locks_)
      ::setenv("QUORVANT_LOCKS", saved_locks_->c_str(), 1);
    else
      ::unsetenv("QUORVANT_LOCKS");
    SerialTest::TearDown();
  }

  std::string lock(const std::string& name) const { return locks_.file(name); }
  void write_lock(const std::string& name, const std::string& text) const {
    std::ofstream(lock(name), std::ios::binary) << text;
  }
  // The device-number form of the lock name: LCK.<major>.<minor>.
  std::string number_lock_name() const {
    struct stat st {};
    EXPECT_EQ(::stat(pty_.slave_path().c_str(), &st), 0);
    char name[32];
    std::snprintf(name, sizeof name, "LCK.%03u.%03u", major(st.st_rdev), minor(st.st_rdev));
    return name;
  }
  int open_slave() const { return ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY); }

  // Opens COM2 and expects it refused as held, with nothing written to the line.
  win32ext::ComNameState expect_refused_as_busy() {
    EXPECT_EQ(open_port("COM2"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(pty_.read(1, 200ms), "") << "the refused open wrote to the line";
    const auto why = win32ext::com_open_failure("COM2");
    EXPECT_TRUE(why.has_value());
    if (!why)
      return {};
    EXPECT_EQ(win32ext::com_state_word(why->state), "busy") << why->detail;
    EXPECT_TRUE(why->holder.has_value());
    return *why;
  }

  TempFolder locks_;
  std::optional<std::string> saved_locks_;
  PtyPair pty_{PtyPair::Line::raw};
  const std::string line_ = map_.file("ttyIAX0");
  std::string node_;  // the slave's last name: "3" for /dev/pts/3
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

// ---- Other processes that have the line open --------------------------------------------------

TEST_F(ExclusiveUseTest, AProcessHoldingTheLineRefusesItWithItsNameAndPidUntilItLetsGo) {
  OtherProgram getty("fakegetty", pty_.master(), false, [&] { return open_slave() >= 0; });
  ASSERT_TRUE(getty.held());
  const auto why = expect_refused_as_busy();
  ASSERT_TRUE(why.holder.has_value());
  EXPECT_EQ(why.holder->pid, getty.pid());
  EXPECT_EQ(why.holder->program, "fakegetty");
  EXPECT_EQ(why.detail.rfind("held by fakegetty (pid " + std::to_string(getty.pid()) + ")", 0), 0u)
      << why.detail;
  getty.end();
  port_ = open_port("COM2");
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(win32ext::com_open_failure("COM2").has_value()) << "an open clears the reason";
}

TEST_F(ExclusiveUseTest, ASoftwareModemHoldingItsOwnLineIsItsFarEndAndThePortOpens) {
  OtherProgram modem("fakeiaxmodem", pty_.master(), true, [&] { return open_slave() >= 0; });
  ASSERT_TRUE(modem.held());
  port_ = open_port("COM2");
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
}

TEST_F(ExclusiveUseTest, ExclusiveModeLeftByAProgramThatEndedHoldsNothing) {
  OtherProgram ended("fakeexcl", pty_.master(), false, [&] {
    const int fd = open_slave();
    return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
  });
  ASSERT_TRUE(ended.held());
  ended.end();  // it ends with the mode set: the test's master keeps the terminal, and the mode
  port_ = open_port("COM2");
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
}

// ---- UUCP lock files ------------------------------------------------------------------------

// Each name a modem program may have locked the device by holds it, while its process lives.
TEST_F(ExclusiveUseTest, ALiveProcesssLockUnderAnyNameOfTheDeviceHoldsItAndStays) {
  OtherProgram owner("fakeminicom", pty_.master(), false, [] { return true; });
  const std::vector<std::string> names = {"LCK..ttyIAX0", "LCK.." + node_, "LCK..pts_" + node_,
                                          number_lock_name()};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    write_lock(name, lock_text(owner.pid()));
    const auto why = expect_refused_as_busy();
    if (why.holder) {
      EXPECT_EQ(why.holder->pid, owner.pid());
      EXPECT_EQ(why.holder->program, "fakeminicom");
    }
    EXPECT_NE(why.detail.find(lock(name)), std::string::npos) << why.detail;
    EXPECT_TRUE(fs::exists(lock(name))) << "a live process's lock was removed";
    fs::remove(lock(name));
  }
}

TEST_F(ExclusiveUseTest, WhileOpenThePortHoldsItsLocksUnderEveryNameAndRemovesThemAtClose) {
  port_ = open_port("COM2");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  const std::string ours = lock_text(::getpid());
  for (const std::string& name :
       std::vector<std::string>{"LCK..ttyIAX0", "LCK.." + node_, "LCK..pts_" + node_}) {
    EXPECT_EQ(read_whole_file(lock(name)), ours) << name;
  }
  // Only the lock files: the temporary name they were made under is gone.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(locks_.folder())) {
    EXPECT_EQ(entry.path().filename().string().rfind("LCK..", 0), 0u) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3u);
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(fs::is_empty(locks_.folder()));
}

TEST_F(ExclusiveUseTest, AStaleLockIsRemovedAndThePortOpens) {
  write_lock("LCK..pts_" + node_, lock_text(ended_process()));
  port_ = open_port("COM2");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(read_whole_file(lock("LCK..pts_" + node_)), lock_text(::getpid()));
}

TEST_F(ExclusiveUseTest, ALockThatCannotBeReadOrMakesNoSenseHoldsAndStays) {
  struct Row {
    const char* what;
    std::function<void(const std::string& path)> make;
  };
  const Row rows[] = {
      {"no process id", [](const std::string& path) { std::ofstream(path) << "garbage\n"; }},
      {"empty, as while its owner writes it", [](const std::string& path) { std::ofstream{path}; }},
      {"binary",
       [](const std::string& path) { std::ofstream(path) << std::string("\x39\x30\0\0", 4); }},
      {"cannot be read", [](const std::string& path) { fs::create_directory(path); }},
  };
  // Under a name the port does not write itself, so only the look at it can refuse the port.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = lock(number_lock_name());
    row.make(path);
    const auto why = expect_refused_as_busy();
    if (why.holder) {
      EXPECT_EQ(why.holder->pid, 0);
      EXPECT_EQ(why.holder->program, "another program");
    }
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);
  }
}

TEST_F(ExclusiveUseTest, ALockAnotherProgramTookOverIsLeftAtClose) {
  OtherProgram owner("fakecu", pty_.master(), false, [] { return true; });
  port_ = open_port("COM2");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  // As a program that took it for stale would: our file removed, its own made in its place.
  fs::remove(lock("LCK..ttyIAX0"));
  write_lock("LCK..ttyIAX0", lock_text(owner.pid()));
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(read_whole_file(lock("LCK..ttyIAX0")), lock_text(owner.pid()));
  EXPECT_FALSE(fs::exists(lock("LCK.." + node_)));
}

TEST_F(ExclusiveUseTest, WithoutALockFolderToWriteThePortOpensAndTheListingSaysSo) {
  const std::string missing = locks_.file("missing");
  ::setenv("QUORVANT_LOCKS", missing.c_str(), 1);
  port_ = open_port("COM2");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  const auto state = win32ext::com_name_state("COM2");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(win32ext::com_state_word(state->state), "free");
  bool said = false;
  for (const auto& note : state->notes)
    said = said || note.find("lock folder " + missing) != std::string::npos;
  EXPECT_TRUE(said) << "no note on the lock folder";
}

// ---- Leaving the device as found ----------------------------------------------------------------

TEST_F(ExclusiveUseTest, CloseHandlePutsBackTheLineSettingsTheOpenFound) {
  termios found = pty_.attributes();
  cfsetispeed(&found, B4800);
  cfsetospeed(&found, B4800);
  found.c_cflag |= CSTOPB;
  found.c_lflag |= ICANON | ECHO;
  found.c_iflag |= IXON;
  ASSERT_EQ(::tcsetattr(pty_.master(), TCSANOW, &found), 0);
  found = pty_.attributes();

  port_ = open_port("COM2");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = CBR_2400;
  dcb.StopBits = ONESTOPBIT;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  const termios during = pty_.attributes();
  ASSERT_EQ(cfgetospeed(&during), B2400);
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;

  const termios after = pty_.attributes();
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_EQ(cfgetispeed(&after), B4800);
  EXPECT_EQ(after.c_cflag, found.c_cflag);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
}

}  // namespace
