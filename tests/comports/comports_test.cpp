#include "comports.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A private port map plus a fake /dev and /sys, so nothing of the machine is read or changed.
class ComportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvant-comports-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    map_ = root_ / "ports";
    ::setenv("QUORVANT_PORTS", map_.c_str(), 1);
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
    for (const char* name : {"ttyUSB0", "ttyACM1", "ttyS0", "ttyS1", "tty0", "null"}) {
      std::ofstream(root_ / "dev" / name).put('\0');
    }
    fs::create_symlink("../../ttyUSB0",
                       root_ / "dev" / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0");
    write_type("ttyS0", 4);  // a 16550A
    write_type("ttyS1", 0);  // nothing at that address
    roots_.dev = (root_ / "dev").string();
    roots_.sys = (root_ / "sys").string();
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  void write_type(const char* name, int type) {
    fs::create_directories(root_ / "sys" / "class" / "tty" / name);
    std::ofstream(root_ / "sys" / "class" / "tty" / name / "type") << type << "\n";
  }
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return comports::run(args, out_, err_, roots_);
  }

  fs::path root_, map_;
  comports::Roots roots_;
  std::ostringstream out_, err_;
};

TEST_F(ComportsTest, ListsTheMapAndTheDevices) {
  ASSERT_EQ(run({}), comports::kOk);
  const std::string text = out_.str();
  EXPECT_NE(text.find("COM1  /dev/ttyS0"), std::string::npos) << text;
  EXPECT_NE(text.find("COM8  /dev/ttyS7"), std::string::npos) << text;
  EXPECT_EQ(text.find("COM9"), std::string::npos) << text;
  EXPECT_NE(text.find("(default)"), std::string::npos);
  // Devices: USB and ACM adapters, and only the built-in port that has a UART; by-id names shown.
  const std::string dev = roots_.dev;
  EXPECT_NE(text.find(dev + "/ttyUSB0  usb-FTDI_FT232R_A1B2C3-if00-port0"), std::string::npos)
      << text;
  EXPECT_NE(text.find(dev + "/ttyACM1"), std::string::npos);
  EXPECT_NE(text.find(dev + "/ttyS0"), std::string::npos);
  EXPECT_EQ(text.find(dev + "/ttyS1"), std::string::npos);
  EXPECT_EQ(text.find(dev + "/tty0"), std::string::npos);
  EXPECT_EQ(run({"list"}), comports::kOk);
}

TEST_F(ComportsTest, SetLinksAndListShowsIt) {
  const std::string device = roots_.dev + "/ttyACM1";
  ASSERT_EQ(run({"set", "com3", device}), comports::kOk) << err_.str();
  EXPECT_EQ(fs::read_symlink(map_ / "COM3"), device);
  ASSERT_EQ(run({"list"}), comports::kOk);
  EXPECT_NE(out_.str().find("COM3  " + device), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("exists   (link)"), std::string::npos) << out_.str();
  // Setting again replaces the link.
  ASSERT_EQ(run({"set", "COM3", roots_.dev + "/ttyUSB0"}), comports::kOk);
  EXPECT_EQ(fs::read_symlink(map_ / "COM3"), roots_.dev + "/ttyUSB0");
}

TEST_F(ComportsTest, SetToAMissingDeviceWorksWithANote) {
  ASSERT_EQ(run({"set", "COM2", "/nonexistent/ttyUSB9"}), comports::kOk);
  EXPECT_NE(err_.str().find("does not exist"), std::string::npos);
  ASSERT_EQ(run({}), comports::kOk);
  EXPECT_NE(out_.str().find("missing  (link)"), std::string::npos) << out_.str();
}

TEST_F(ComportsTest, ClearRemovesTheLink) {
  ASSERT_EQ(run({"set", "COM4", "/dev/null"}), comports::kOk);
  ASSERT_EQ(run({"clear", "COM4"}), comports::kOk);
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_ / "COM4")));
  EXPECT_NE(out_.str().find("/dev/ttyS3"), std::string::npos);
  // Clearing what has no link is not an error.
  EXPECT_EQ(run({"clear", "COM4"}), comports::kOk);
  EXPECT_NE(out_.str().find("has no link"), std::string::npos);
}

TEST_F(ComportsTest, LeavesFilesThatAreNotLinksAlone) {
  fs::create_directories(map_);
  std::ofstream(map_ / "COM5") << "not a link";
  EXPECT_EQ(run({"set", "COM5", "/dev/null"}), comports::kFailed);
  EXPECT_EQ(run({"clear", "COM5"}), comports::kFailed);
  EXPECT_TRUE(fs::is_regular_file(map_ / "COM5"));
}

struct UsageRow {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class BadUsage : public ComportsTest, public ::testing::WithParamInterface<UsageRow> {};

TEST_P(BadUsage, ExitsTwoWithAClearMessage) {
  EXPECT_EQ(run(GetParam().args), comports::kUsage);
  EXPECT_NE(err_.str().find(GetParam().message), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("comports --help"), std::string::npos);
  EXPECT_FALSE(fs::exists(map_));  // nothing was changed
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadUsage,
    ::testing::Values(
        UsageRow{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageRow{"SetWithoutDevice", {"set", "COM3"}, "set needs a port name and a device"},
        UsageRow{"SetTooMany", {"set", "COM3", "/dev/a", "/dev/b"}, "set needs"},
        UsageRow{"ClearWithoutName", {"clear"}, "clear needs a port name"},
        UsageRow{"NotAPortName", {"set", "LPT1", "/dev/null"}, "'LPT1' is not a port name"},
        UsageRow{"PortZero", {"clear", "COM0"}, "'COM0' is not a port name"},
        UsageRow{"DevicePathAsName", {"set", "/dev/ttyS0", "/dev/null"}, "is not a port name"},
        UsageRow{"ListWithArguments", {"list", "COM1"}, "list takes no arguments"},
        UsageRow{"EmptyDevice", {"set", "COM1", ""}, "must not be empty"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ComportsTest, HelpDescribesTheCommands) {
  ASSERT_EQ(run({"--help"}), comports::kOk);
  for (const char* word : {"list", "set COMn DEVICE", "clear COMn", "QUORVANT_PORTS"}) {
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
}

TEST_F(ComportsTest, ProgramExitCodes) {
  auto status_of = [](const std::string& args) {
    const std::string command = std::string(COMPORTS_PROGRAM) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(status_of("--help"), 0);
  EXPECT_EQ(status_of("bogus"), 2);
  EXPECT_EQ(status_of("set COM3"), 2);
  EXPECT_EQ(status_of("set COM3 /dev/null"), 0);
  EXPECT_EQ(fs::read_symlink(map_ / "COM3"), "/dev/null");
  EXPECT_EQ(status_of("--dev-root " + roots_.dev + " --sys-root " + roots_.sys), 0);
}

}  // namespace
