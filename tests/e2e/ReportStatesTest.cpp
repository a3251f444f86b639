// quorvant-report --format json from the outside: one scan with a port in each state the report
// tells (an answering modem, a silent device, a line another program holds, a device the user may
// not open, a link to nothing, a regular file), run as a user outside the device's group, and
// what the probe leaves behind on a line: nothing sent to a held one, the settings it found.
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "PtyModem.h"
#include "common/port_map.h"
#include "common/pty_pair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvant::test::PortMap;
using quorvant::test::PtyPair;

constexpr auto ScanTimeout = 60s;
constexpr uid_t Nobody = 65534;

// Another program with a line open and nothing else of it (a getty): a child that opens the
// slave, lets go of the master it was born with, and keeps the line until it is destroyed. Run
// as `uid` when given: /proc shows a process's descriptors to its own user (and root) only.
class LineHolder {
 public:
  explicit LineHolder(const PtyPair& pty, std::optional<uid_t> uid = std::nullopt) {
    int ready[2];
    if (pipe(ready) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(pty.master());
      if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)) {
        _exit(3);
      }
      const int line = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
      const char answer = line >= 0 ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) {
        _exit(2);
      }
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 'n';
    held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~LineHolder() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  LineHolder(const LineHolder&) = delete;
  LineHolder& operator=(const LineHolder&) = delete;
  pid_t pid() const { return pid_; }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

nlohmann::json RunJsonReport(const PortMap& map, bool as_nobody) {
  std::vector<std::string> arguments = {"--format", "json"};
  std::string program = QUORVANT_REPORT;
  if (as_nobody) {
    arguments.insert(arguments.begin(),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  ChildProcess report(program, arguments, {{"QUORVANT_PORTS", map.folder()}});
  std::string output;
  const auto status = report.finish(ScanTimeout, &output);
  EXPECT_EQ(status, std::optional<int>(0)) << output;
  return nlohmann::json::parse(output, nullptr, false);
}

TEST(ReportStates, JsonGivesEachPortsStateAndWhyItGaveNoResponse) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv, to run the report as a user outside dialout";
  }
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr) << "no group dialout on this system";

  PortMap map({"COM1", "COM2"});
  fs::permissions(map.folder(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  ModemSim modems(MODEMSIM, map.folder(), {{"COM1", "rockwell"}, {"COM2", "silent"}});
  for (const char* com : {"COM1", "COM2"}) {
    ASSERT_EQ(chmod(modems.device(com).c_str(), 0666), 0);
  }
  PtyPair held_line(PtyPair::Line::raw);
  ASSERT_EQ(chmod(held_line.slave_path().c_str(), 0666), 0);
  LineHolder getty(held_line, Nobody);
  ASSERT_TRUE(getty.held());
  map.link("COM3", held_line.slave_path());
  PtyPair guarded;
  ASSERT_EQ(chown(guarded.slave_path().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(guarded.slave_path().c_str(), 0660), 0);
  map.link("COM4", guarded.slave_path());
  // COM5 keeps the map's link to nothing.
  const std::string notes = map.file("notes.txt");
  std::ofstream(notes) << "not a port\n";
  ASSERT_EQ(chmod(notes.c_str(), 0644), 0);
  map.link("COM6", notes);

  const nlohmann::json ports = RunJsonReport(map, true);
  ASSERT_TRUE(ports.is_array()) << ports;
  ASSERT_EQ(ports.size(), 8u);
  struct Row {
    const char* state;
    std::string device;
    std::string detail_has;
  };
  const std::string getty_pid = "(pid " + std::to_string(getty.pid()) + ")";
  const Row rows[] = {
      {"answered", modems.device("COM1"), "answered"},
      {"silent", modems.device("COM2"), "nothing answered"},
      {"busy", held_line.slave_path(), getty_pid},
      {"no-permission", guarded.slave_path(), "not in group dialout"},
      {"absent", PortMap::nowhere, "COM5 points to " + std::string(PortMap::nowhere)},
      {"not-a-port", notes, "is a regular file, not a serial port"},
      {"absent", PortMap::nowhere, "which does not exist"},
      {"absent", PortMap::nowhere, "which does not exist"},
  };
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(ports[i].dump());
    EXPECT_EQ(ports[i]["port"], "COM" + std::to_string(i + 1));
    EXPECT_EQ(ports[i]["state"], rows[i].state);
    EXPECT_EQ(ports[i]["device"], rows[i].device);
    EXPECT_NE(ports[i]["detail"].get<std::string>().find(rows[i].detail_has), std::string::npos);
  }
  EXPECT_EQ(ports[0]["ati3"], "V3.000-V90_2M_DLS");
  for (std::size_t i = 2; i < 8; ++i) {
    EXPECT_EQ(ports[i]["ati3"], "NO Response");
    EXPECT_EQ(ports[i]["ath3"], "NO Response");
  }
  EXPECT_EQ(held_line.read(1, 300ms), "") << "the held line received bytes of the probe";
}

// A device that answers ATI3 and vanishes (its far end closes, and the pseudo-terminal and its
// link go with it) is told apart from one that was never there.
TEST(ReportStates, ADeviceThatVanishesDuringItsProbeIsGone) {
  PortMap map({"COM2"});
  ModemSim modems(MODEMSIM, map.folder(), {{"COM2", "hangup"}});
  const nlohmann::json ports = RunJsonReport(map, false);
  ASSERT_TRUE(ports.is_array()) << ports;
  EXPECT_EQ(ports[1]["ati3"], "HANGUP-MODEM V1.0");
  EXPECT_EQ(ports[1]["state"], "gone") << ports[1];
  // modemsim takes its link away with the line, so the name no longer says which device it was.
  EXPECT_EQ(ports[1]["detail"], "COM2's device went away while it was being probed");
}

TEST(ReportStates, ALineSetToAnotherSpeedIsLeftAtItAfterTheScan) {
  PtyModem modem("MODEM AT 4800");
  PortMap map;
  map.link("COM1", modem.device());
  {
    const int line = open(modem.device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(line, &settings), 0);
    cfsetispeed(&settings, B4800);
    cfsetospeed(&settings, B4800);
    ASSERT_EQ(tcsetattr(line, TCSANOW, &settings), 0);
    close(line);
  }
  const nlohmann::json ports = RunJsonReport(map, false);
  ASSERT_TRUE(ports.is_array()) << ports;
  EXPECT_EQ(ports[0]["state"], "answered");
  EXPECT_EQ(ports[0]["ati3"], "MODEM AT 4800");
  const int line = open(modem.device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(line, 0);
  termios after{};
  ASSERT_EQ(tcgetattr(line, &after), 0);
  close(line);
  EXPECT_EQ(cfgetospeed(&after), B4800);
}

}  // namespace
