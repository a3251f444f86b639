// Which device each COM name with a link opens, and which names are port names (the names
// without a link are tested on a faked device tree: com_names_test.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <win32ext/port_map.h>

#include "serial/serial_support.h"

namespace {

using quorvant::test::PortMap;

TEST(PortMap, FolderComesFromTheEnvironmentOrHome) {
  // Copied into a string, because the setenv calls below may invalidate the pointer getenv
  // returned.
  const std::string saved_home = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::setenv("QUORVANT_PORTS", "/some/folder", 1);
  EXPECT_EQ(win32ext::port_map_folder(), "/some/folder");
  ::unsetenv("QUORVANT_PORTS");
  ::setenv("HOME", "/home/tester", 1);
  // HOME counts only once QUORVANT_PORTS is gone; while both were set, the latter won.
  EXPECT_EQ(win32ext::port_map_folder(), "/home/tester/.config/quorvant/ports");
  ::setenv("HOME", saved_home.c_str(), 1);
}

struct NameRow {
  const char* name;
  const char* expected;  // nullptr: not a port name
};

class Names : public ::testing::TestWithParam<NameRow> {};

TEST_P(Names, Resolve) {
  PortMap map;
  map.link("COM3", "/dev/ttyACM0");
  map.link("COM4", "relative-target");
  const auto got = win32ext::resolve_com_name(GetParam().name);
  if (GetParam().expected == nullptr) {
    // The device is read only when the check fails, and then got does hold a value.
    EXPECT_FALSE(got) << got->device;
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, win32ext::ComSource::kLink);
  std::string expected = GetParam().expected;
  // The folder is known only at run time, so a row writes MAP for it. substr(3) keeps the slash:
  // "MAP/relative-target" becomes the folder followed by "/relative-target".
  if (expected.starts_with("MAP/"))
    expected = map.folder() + expected.substr(3);
  EXPECT_EQ(got->device, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Names,
                         ::testing::Values(NameRow{"COM3", "/dev/ttyACM0"},
                                           NameRow{"com3", "/dev/ttyACM0"},
                                           NameRow{"\\\\.\\COM3", "/dev/ttyACM0"},
                                           NameRow{"COM4", "MAP/relative-target"},
                                           NameRow{"COM1", PortMap::nowhere},
                                           NameRow{"COM0", nullptr}, NameRow{"COM", nullptr},
                                           NameRow{"COM3x", nullptr}, NameRow{"LPT1", nullptr},
                                           NameRow{"/dev/ttyS0", nullptr}, NameRow{"", nullptr}));

}  // namespace
