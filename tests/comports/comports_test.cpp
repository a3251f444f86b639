/*
 * Tests the comports command line by calling comports::run in this process and reading what it
 * wrote to two string streams, with a last test that starts the built program for its exit codes.
 * The fixture points QUORVANT_PORTS at a folder of its own before each test and puts the old value
 * back after it. Tests first plug faked devices, then run commands, and check both the text and
 * the links left in the map. What one command leaves there is the starting point of the next, so
 * the order of runs within a test matters.
 */
#include "comports.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/temp_folder.h"
#include "umockdev/fake_devices.h"

namespace {

namespace fs = std::filesystem;
using quorvant::test::FakeDevices;
using quorvant::test::kAdapter;
using quorvant::test::kModem;

// A private port map on a faked device tree, so nothing of the machine is read or changed.
class ComportsTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv, which may make the pointer from getenv
  // invalid. The map folder is only named here, not created.
  void SetUp() override {
    if (const char* before = ::getenv("QUORVANT_PORTS"))
      ports_before_ = before;
    ::setenv("QUORVANT_PORTS", map_.c_str(), 1);
  }
  // A variable that was set but empty is put back as empty, and one that was not set is removed:
  // the optional keeps the two apart.
  void TearDown() override {
    if (ports_before_)
      ::setenv("QUORVANT_PORTS", ports_before_->c_str(), 1);
    else
      ::unsetenv("QUORVANT_PORTS");
  }
  // Both streams are emptied first, so a check sees the last run alone; text needed from an
  // earlier run must be checked or copied before the next one.
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return comports::run(args, out_, err_);
  }
  bool listed(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  FakeDevices devices_;
  quorvant::test::TempFolder folder_;
  // The order of these members matters: root_ is made from folder_ and map_ from root_, and
  // members are initialized in the order they are declared.
  fs::path root_ = folder_.folder();
  fs::path map_ = root_ / "ports";
  std::optional<std::string> ports_before_;
  std::ostringstream out_, err_;
};

TEST_F(ComportsTest, ListsTheMapAndTheDevices) {
  devices_.plug(kModem);
  devices_.plug(kAdapter);
  devices_.add_uart(0, 4);  // a 16550A
  devices_.add_uart(1, 0);  // nothing at that address
  devices_.add_virtual("tty0", 0);
  ASSERT_EQ(run({}), comports::kOk);
  const std::string text = out_.str();
  // Numbers in the order Windows gives them: the built-in port first, then by name.
  EXPECT_TRUE(listed("COM1  /dev/ttyS0 ")) << text;
  EXPECT_TRUE(listed("COM2  /dev/ttyACM0 ")) << text;
  EXPECT_TRUE(listed("assigned  exists   by-id usb-Acme_Modem_56k_M0001-if00  Acme  Modem 56k"))
      << text;
  EXPECT_TRUE(listed("COM3  /dev/ttyUSB0 ")) << text;
  EXPECT_TRUE(listed("by-id usb-FTDI_FT232R_USB_UART_A0001-if00-port0  FTDI  FT232R USB UART"))
      << text;
  EXPECT_TRUE(listed("COM4  (nothing: no link and no device has this number)")) << text;
  EXPECT_TRUE(listed("COM8  (nothing")) << text;
  // With three ports in use the map part still runs up to COM8, with COM4 to COM8 shown as empty,
  // and ends there.
  EXPECT_FALSE(listed("COM9")) << text;
  // The devices: the two USB ones and only the built-in port that has a UART.
  EXPECT_TRUE(listed("Serial devices:\n  /dev/ttyS0  COM1\n  /dev/ttyACM0  COM2  by-id")) << text;
  EXPECT_TRUE(listed("  /dev/ttyUSB0  COM3  by-id")) << text;
  EXPECT_FALSE(listed("/dev/ttyS1")) << text;
  EXPECT_FALSE(listed("/dev/tty0")) << text;
  EXPECT_EQ(run({"list"}), comports::kOk);
}

TEST_F(ComportsTest, ListWithoutDevicesSaysSo) {
  ASSERT_EQ(run({"list"}), comports::kOk);
  EXPECT_TRUE(listed("Serial devices:\n  (none)\n")) << out_.str();
  EXPECT_TRUE(listed("COM1  (nothing")) << out_.str();
}

TEST_F(ComportsTest, SetLinksAndListShowsIt) {
  devices_.plug(kModem);
  // The name is given in lower case, yet the link made is COM3: port names are taken in either
  // case.
  ASSERT_EQ(run({"set", "com3", "/dev/ttyACM0"}), comports::kOk) << err_.str();
  EXPECT_EQ(fs::read_symlink(map_ / "COM3"), "/dev/ttyACM0");
  ASSERT_EQ(run({"list"}), comports::kOk);
  // Set by hand, with what udev knows of the device; the device gets no second number.
  EXPECT_TRUE(listed("COM3  /dev/ttyACM0")) << out_.str();
  EXPECT_TRUE(listed("hand-set  exists   by-id usb-Acme_Modem_56k_M0001-if00  Acme")) << out_.str();
  EXPECT_TRUE(listed("COM1  (nothing")) << out_.str();
  // Setting again replaces the link.
  ASSERT_EQ(run({"set", "COM3", "/dev/ttyUSB7"}), comports::kOk);
  // read_symlink gives the target as stored, so this holds although no ttyUSB7 was plugged.
  EXPECT_EQ(fs::read_symlink(map_ / "COM3"), "/dev/ttyUSB7");
}

TEST_F(ComportsTest, SetToAMissingDeviceWorksWithANote) {
  ASSERT_EQ(run({"set", "COM2", "/nonexistent/ttyUSB9"}), comports::kOk);
  // Checked before the next run, which empties err_.
  EXPECT_NE(err_.str().find("does not exist"), std::string::npos);
  ASSERT_EQ(run({}), comports::kOk);
  EXPECT_TRUE(listed("hand-set  missing")) << out_.str();
}

TEST_F(ComportsTest, ClearRemovesTheLink) {
  devices_.plug(kModem);
  ASSERT_EQ(run({"set", "COM1", "/dev/null"}), comports::kOk);
  ASSERT_EQ(run({"clear", "COM1"}), comports::kOk);
  // symlink_status looks at the link itself. A plain exists would follow it and also report a link
  // with a missing target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_ / "COM1")));
  // The hand-set link had hidden the number from the modem; with it gone, COM1 leads to the modem.
  EXPECT_TRUE(listed("COM1 cleared; it opens /dev/ttyACM0")) << out_.str();
  // Clearing what has no link is not an error.
  EXPECT_EQ(run({"clear", "COM4"}), comports::kOk);
  EXPECT_TRUE(listed("COM4 has no link; it opens nothing")) << out_.str();
}

TEST_F(ComportsTest, ForgetDropsANumber) {
  const std::string modem = devices_.plug(kModem);
  // This run gives the modem COM1 while it is plugged; the run after the unplugging shows that the
  // number stays kept for it.
  ASSERT_EQ(run({}), comports::kOk);
  devices_.unplug(modem);
  ASSERT_EQ(run({}), comports::kOk);
  EXPECT_TRUE(
      listed("COM1  (nothing: assigned to by-id:usb-Acme_Modem_56k_M0001-if00, not plugged"))
      << out_.str();
  ASSERT_EQ(run({"forget", "com1"}), comports::kOk);
  EXPECT_TRUE(listed("COM1 forgotten")) << out_.str();
  ASSERT_EQ(run({}), comports::kOk);
  EXPECT_TRUE(listed("COM1  (nothing: no link")) << out_.str();
  // Forgetting a number that no device holds succeeds as well, with another message.
  EXPECT_EQ(run({"forget", "COM1"}), comports::kOk);
  EXPECT_TRUE(listed("COM1 is not assigned to a device")) << out_.str();
}

TEST_F(ComportsTest, ListSaysWhyADeviceCannotBeOpenedAndHowToFixIt) {
  devices_.plug(kModem);
  ASSERT_EQ(run({}), comports::kOk);  // numbered while the map can still be written
  const std::string group = quorvant::test::restrict_to_group(devices_, "/dev/ttyACM0");
  // The child needs to read and enter both folders to list the map. Only those rights are added,
  // none to write.
  fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(map_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // The list goes to the child's own stream and comes back in child.output, so listed(), which
  // searches out_, is no use here.
  const auto child = quorvant::test::in_unprivileged_child([](std::ostream& out) {
    std::ostringstream err;
    return comports::run({"list"}, out, err);
  });
  // A device that cannot be opened is part of the report, not a failure of the list command.
  EXPECT_EQ(child.status, comports::kOk);
  EXPECT_NE(child.output.find("COM1  /dev/ttyACM0"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("cannot be opened: permission denied: only members of the group '" +
                              group + "' may open /dev/ttyACM0; join it with 'sudo usermod -aG " +
                              group + " $USER' and log in again"),
            std::string::npos)
      << child.output;
}

TEST_F(ComportsTest, LeavesFilesThatAreNotLinksAlone) {
  fs::create_directories(map_);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first run.
  std::ofstream(map_ / "COM5") << "not a link";
  EXPECT_EQ(run({"set", "COM5", "/dev/null"}), comports::kFailed);
  EXPECT_EQ(run({"clear", "COM5"}), comports::kFailed);
  EXPECT_TRUE(fs::is_regular_file(map_ / "COM5"));
}

// message is a part of the expected error text, not the whole of it.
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
  // SetUp leaves the folder uncreated, so its absence shows that the arguments were refused before
  // the map was touched.
  EXPECT_FALSE(fs::exists(map_));  // nothing was changed
}

// The last argument names each test after its row, so row names must be unique and free of spaces
// and dashes.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadUsage,
    ::testing::Values(
        UsageRow{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageRow{"SetWithoutDevice", {"set", "COM3"}, "set needs a port name and a device"},
        UsageRow{"SetTooMany", {"set", "COM3", "/dev/a", "/dev/b"}, "set needs"},
        UsageRow{"ClearWithoutName", {"clear"}, "clear needs a port name"},
        UsageRow{"ForgetWithoutName", {"forget"}, "forget needs a port name"},
        UsageRow{"ForgetTooMany", {"forget", "COM1", "COM2"}, "forget needs a port name"},
        UsageRow{"ForgetNotAPortName", {"forget", "ttyS0"}, "'ttyS0' is not a port name"},
        UsageRow{"NotAPortName", {"set", "LPT1", "/dev/null"}, "'LPT1' is not a port name"},
        UsageRow{"PortZero", {"clear", "COM0"}, "'COM0' is not a port name"},
        UsageRow{"DevicePathAsName", {"set", "/dev/ttyS0", "/dev/null"}, "is not a port name"},
        UsageRow{"ListWithArguments", {"list", "COM1"}, "list takes no arguments"},
        UsageRow{"EmptyDevice", {"set", "COM1", ""}, "must not be empty"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ComportsTest, HelpDescribesTheCommands) {
  ASSERT_EQ(run({"--help"}), comports::kOk);
  for (const char* word :
       {"list", "set COMn DEVICE", "clear COMn", "forget COMn", "QUORVANT_PORTS", "assigned"}) {
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
}

TEST_F(ComportsTest, ProgramExitCodes) {
  // The shell's child inherits QUORVANT_PORTS from SetUp, so the program works on the same private
  // map. A failed start of the shell, or its end by a signal, gives -1, which equals none of the
  // expected codes.
  auto status_of = [](const std::string& args) {
    const std::string command = std::string(COMPORTS_PROGRAM) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Plain numbers instead of the comports constants: these are the values a calling script sees.
  EXPECT_EQ(status_of("--help"), 0);
  EXPECT_EQ(status_of("bogus"), 2);
  EXPECT_EQ(status_of("set COM3"), 2);
  EXPECT_EQ(status_of("forget"), 2);
  EXPECT_EQ(status_of("set COM3 /dev/null"), 0);
  EXPECT_EQ(fs::read_symlink(map_ / "COM3"), "/dev/null");
  devices_.plug(kModem);
  EXPECT_EQ(status_of("list"), 0);
  // COM3 is taken by the hand-set link, so the modem gets the lowest free number, COM1, recorded
  // as a link in the assigned folder.
  EXPECT_TRUE(fs::is_symlink(map_ / "assigned" / "COM1"));  // the program saw the faked modem
  EXPECT_EQ(status_of("forget COM1"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_ / "assigned" / "COM1")));
}

}  // namespace
