// quorvant-report on a machine whose serial devices are faked (umockdev), with an empty COM port
// map: the program finds a USB modem the way Windows would give it a COM name, and prints the
// modem's reply in the row of that name. The test answers as the modem on the far end of the
// faked node.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/child_process.h"
#include "PtyModem.h"
#include "common/temp_folder.h"
#include "umockdev/fake_devices.h"

namespace {

using namespace std::chrono_literals;
using quorvant::test::FakeDevices;
using quorvant::test::UsbTty;

constexpr auto kScanTimeout = 60s;

class EmptyMap : public ::testing::Test {
 protected:
  std::string report() {
    ChildProcess program(QUORVANT_REPORT, {}, {{"QUORVANT_PORTS", folder_}});
    std::string output;
    const auto status = program.finish(kScanTimeout, &output);
    EXPECT_EQ(status, std::optional<int>(0));
    return output;
  }

  FakeDevices devices_;
  quorvant::test::TempFolder temp_;
  const std::string& folder_ = temp_.folder();
};

std::string rows(const std::string& com1, const std::string& com2) {
  const std::string nothing = "\tNO Response\tNO Response\n";
  std::string text = "COM1" + com1 + "\nCOM2" + com2 + "\n";
  for (int k = 3; k <= 8; ++k)
    text += "COM" + std::to_string(k) + nothing;
  return text;
}

TEST_F(EmptyMap, FindsAFakedUsbModemAndPrintsItsReplyInItsRow) {
  devices_.plug({"ttyACM0", "1-2", "M0001", "Acme", "Modem_56k"});
  PtyModem modem(devices_.far_end("/dev/ttyACM0"), devices_.pty_of("/dev/ttyACM0"),
                 "ACME 56K V1.0");
  EXPECT_EQ(report(), rows("\tACME 56K V1.0\tOK", "\tNO Response\tNO Response"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/assigned/COM1"));
}

TEST_F(EmptyMap, AnUnpluggedDevicesNameShowsNoResponse) {
  // The adapter was seen once (COM1: it opens, and nothing answers), then unplugged; the modem
  // plugged later gets COM2.
  const std::string adapter = devices_.plug({"ttyUSB0", "1-3", "A0001", "FTDI", "FT232R"});
  ASSERT_EQ(report(), rows("\t\t", "\tNO Response\tNO Response"));
  devices_.unplug(adapter);
  devices_.plug({"ttyACM0", "1-2", "M0001", "Acme", "Modem_56k"});
  PtyModem modem(devices_.far_end("/dev/ttyACM0"), devices_.pty_of("/dev/ttyACM0"),
                 "ACME 56K V1.0");
  EXPECT_EQ(report(), rows("\tNO Response\tNO Response", "\tACME 56K V1.0\tOK"));
}

}  // namespace
