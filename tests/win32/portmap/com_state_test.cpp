// What the COM port map says of each name's port without opening it (com_name_state), and what
// a failed open left for the person who asks (com_open_failure): one case per state the platform
// can tell, on a private map and a private lock folder.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <win32ext/port_map.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "serial/serial_support.h"

namespace {

using namespace quorvant::test;

class ComState : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ::setenv("QUORVANT_LOCKS", locks_.folder().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("QUORVANT_LOCKS", saved_locks_.c_str(), 1);
    SerialTest::TearDown();
  }
  // A name without a state fails the test here, and the default value keeps the caller from
  // reading an empty optional.
  win32ext::ComNameState state_of(const char* name) {
    const auto state = win32ext::com_name_state(name);
    EXPECT_TRUE(state.has_value());
    return state.value_or(win32ext::ComNameState{});
  }
  TempFolder locks_;
  // Initialised when the fixture is built, so it holds the value from before SetUp changes the
  // variable.
  const std::string saved_locks_ =
      std::getenv("QUORVANT_LOCKS") ? std::getenv("QUORVANT_LOCKS") : "";
  PtyPair pty_;
};

TEST_F(ComState, EachNameSaysWhatStandsBetweenTheUserAndItsPort) {
  const std::string plain = map_.file("notes.txt");
  std::ofstream(plain) << "text\n";
  map_.link("COM2", plain);
  map_.link("COM3", pty_.slave_path());
  PtyPair locked;
  map_.link("COM4", locked.slave_path());
  char text[16];
  // The parent is a process that is alive and is not this one, so its lock counts as held by
  // somebody else. The number is padded to ten characters and ends in a newline: 11 characters and
  // the terminator fit in 16.
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getppid()));
  // The lock is named after the device without "/dev/" and with its next slash replaced:
  // /dev/pts/7 gives pts/7, then LCK..pts_7.
  std::ofstream(locks_.file("LCK.." + locked.slave_path().substr(5).replace(3, 1, "_"))) << text;

  struct Row {
    const char* name;
    const char* state;
    std::string device;
    // Only the start is compared, because what follows "held by " depends on the process that
    // holds the port.
    std::string detail_starts;
  };
  const Row rows[] = {
      {"COM1", "absent", PortMap::nowhere,
       "COM1 points to " + std::string(PortMap::nowhere) + ", which does not exist"},
      {"COM2", "not-a-port", plain, plain + " is a regular file, not a serial port"},
      {"COM3", "free", pty_.slave_path(), "nothing holds " + pty_.slave_path()},
      {"COM4", "busy", locked.slave_path(), "held by "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto state = state_of(row.name);
    EXPECT_EQ(win32ext::com_state_word(state.state), row.state) << state.detail;
    EXPECT_EQ(state.device, row.device);
    // rfind from position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(state.detail.rfind(row.detail_starts, 0), 0u) << state.detail;
  }
  const auto busy = state_of("COM4");
  ASSERT_TRUE(busy.holder.has_value());
  EXPECT_EQ(busy.holder->pid, ::getppid());
  // A name that is no COM name has no state at all, which differs from "absent".
  EXPECT_FALSE(win32ext::com_name_state("LPT1").has_value());
}

TEST_F(ComState, AFailedOpenLeavesItsReasonUntilTheNameOpens) {
  EXPECT_EQ(open_port("COM5"), INVALID_HANDLE_VALUE);
  const auto why = win32ext::com_open_failure("COM5");
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(win32ext::com_state_word(why->state), "absent");
  EXPECT_EQ(why->detail,
            "COM5 points to " + std::string(PortMap::nowhere) + ", which does not exist");
  EXPECT_FALSE(win32ext::com_open_failure("COM6").has_value()) << "never opened";

  // The same name now leads to a terminal that opens, and that success must clear the reason kept
  // from the failure above.
  map_.link("COM5", pty_.slave_path());
  HANDLE port = open_port("COM5");
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(win32ext::com_open_failure("COM5").has_value());
  CloseHandle(port);
}

}  // namespace
