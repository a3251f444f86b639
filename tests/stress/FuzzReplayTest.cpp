// Every seed and every stored finding of the fuzz targets, run through the same bodies libFuzzer
// drives (fuzz/targets), here with the normal compiler and, under the asan preset, its
// sanitizers. A finding stays fixed once it is in fuzz/regressions/<target>/.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Target {
  const char* name;
  void (*body)(const std::uint8_t*, std::size_t);
};

// The bodies that run Qt replay in a program of their own, labelled qt (ThreadSanitizer skips
// it: Qt is not instrumented).
std::vector<Target> built_targets() {
  std::vector<Target> targets;
#if QUORVANT_REPLAY_QT
#ifdef QUORVANT_FUZZ_MEMO_LINES
  targets.push_back({"memo_lines", &fuzz::memo_lines});
#endif
  return targets;
#endif
#ifdef QUORVANT_FUZZ_MODEM_INTERPRETER
  targets.push_back({"modem_interpreter", &fuzz::modem_interpreter});
#endif
#ifdef QUORVANT_FUZZ_FORM_DESCRIPTION
  targets.push_back({"form_description", &fuzz::form_description});
#endif
#ifdef QUORVANT_FUZZ_WIN32_SERIAL
  targets.push_back({"dcb_termios", &fuzz::dcb_termios});
  targets.push_back({"line_marks", &fuzz::line_marks});
#endif
  return targets;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndFindingsKeepEveryProperty) {
  const Target target = GetParam();
  int replayed = 0;
  for (const char* folder : {"seeds", "regressions"}) {
    const std::filesystem::path dir =
        std::filesystem::path(QUORVANT_FUZZ_DIR) / folder / target.name;
    if (!std::filesystem::is_directory(dir)) {
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      std::string bytes(static_cast<std::size_t>(entry.file_size()), '\0');
      std::ifstream file(entry.path(), std::ios::binary);
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      SCOPED_TRACE(entry.path().string());
      // A property that fails aborts the process: the test fails with the file named above.
      target.body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "no seeds for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Bodies, FuzzReplay, ::testing::ValuesIn(built_targets()),
                         [](const ::testing::TestParamInfo<Target>& param_info) {
                           return std::string(param_info.param.name);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplay);

}  // namespace
