// quorvant-report --screenshot: the PNG of the window after the scan, and what happens when it
// cannot be written.
#include "ChildProcess.h"
#include "PortMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Width and height from a PNG's IHDR chunk; {0, 0} when the file is not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin()) ||
      std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR") {
    return {0, 0};
  }
  auto word = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
  };
  return {word(16), word(20)};
}

TEST(ReportScreenshot, SavesThePngOfTheWindowAtItsClientSize) {
  PortMap map;
  const std::string file = map.folder() + "/grid.png";
  ChildProcess report(QUORVANT_REPORT, {"--screenshot", file}, {{"QUORVANT_PORTS", map.folder()}});
  std::string output;
  const auto status = report.finish(60s, &output);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  std::string expected;
  for (int k = 1; k <= 8; ++k) {
    expected += "COM" + std::to_string(k) + "\tNO Response\tNO Response\n";
  }
  EXPECT_EQ(output, expected) << "the screenshot comes on top of the table, not instead of it";
  EXPECT_EQ(PngSize(file), std::make_pair(std::uint32_t{469}, std::uint32_t{300}));
}

TEST(ReportScreenshot, UnwritableFileFailsAfterPrintingTheTable) {
  PortMap map;
  ChildProcess report(QUORVANT_REPORT, {"--screenshot", map.folder() + "/no/such/folder/grid.png"},
                      {{"QUORVANT_PORTS", map.folder()}});
  std::string output;
  const auto status = report.finish(60s, &output);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 8);
}

}  // namespace
