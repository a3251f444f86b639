// Where OutputDebugStringA's strings go: nowhere a user sees by default, as on Windows, and with
// QUORVANT_DEBUG_OUTPUT to standard error ("-") or appended to a file, one whole line each.
#include <windows.h>
#include <win32ext/observation.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/lines.h"
#include "common/temp_folder.h"
#include "common/watchdog.h"
#include "common/whole_file.h"

namespace {

using quorvant::test::read_whole_file;
using quorvant::test::TempFolder;

constexpr const char* Variable = "QUORVANT_DEBUG_OUTPUT";

// Sends standard error to a file for as long as it lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::string& path)
      : saved_(dup(STDERR_FILENO)),
        file_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (saved_ < 0 || file_ < 0 || dup2(file_, STDERR_FILENO) < 0)
      ADD_FAILURE() << "cannot send standard error to " << path;
  }
  ~CapturedStandardError() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

 private:
  int saved_;
  int file_;
};

class DebugOutputDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv(Variable))
      saved_ = value;
    unsetenv(Variable);
    win32ext::clear_debug_output();
  }
  void TearDown() override {
    if (saved_)
      setenv(Variable, saved_->c_str(), 1);
    else
      unsetenv(Variable);
    win32ext::clear_debug_output();
  }

  TempFolder folder_;

 private:
  std::optional<std::string> saved_;
};

// The read worker's "Time to Exit" ends every scan: on standard error it is noise in front of
// every script that reads the programs' errors.
TEST_F(DebugOutputDestination, IsSilentByDefaultAndStillReachesTheSink) {
  const std::string captured = folder_.file("stderr");
  {
    CapturedStandardError redirect(captured);
    OutputDebugStringA("Time to Exit");
  }
  EXPECT_EQ(read_whole_file(captured), "");
  EXPECT_EQ(win32ext::debug_output(), "Time to Exit");
}

TEST_F(DebugOutputDestination, DashSendsEachStringToStandardErrorOnALineOfItsOwn) {
  setenv(Variable, "-", 1);
  const std::string captured = folder_.file("stderr");
  {
    CapturedStandardError redirect(captured);
    OutputDebugStringA("Time to Exit");
    OutputDebugStringA("Time to Exit");
    OutputDebugStringA("50% \r\n");
    OutputDebugStringA(nullptr);
  }
  EXPECT_EQ(read_whole_file(captured), "Time to Exit\nTime to Exit\n50% \r\n");
  EXPECT_EQ(win32ext::debug_output(), "Time to ExitTime to Exit50% \r\n") << "the sink is as sent";
}

TEST_F(DebugOutputDestination, FileNamedIsAppendedToAndMadeWhenMissing) {
  const std::string kept = folder_.file("kept.log");
  {
    std::FILE* earlier = std::fopen(kept.c_str(), "w");
    ASSERT_NE(earlier, nullptr);
    std::fputs("earlier run\n", earlier);
    std::fclose(earlier);
  }
  setenv(Variable, kept.c_str(), 1);
  OutputDebugStringA("Time to Exit");
  OutputDebugStringA("ends in a break\n");
  EXPECT_EQ(read_whole_file(kept), "earlier run\nTime to Exit\nends in a break\n");

  const std::string fresh = folder_.file("fresh.log");
  setenv(Variable, fresh.c_str(), 1);
  OutputDebugStringA("Time to Exit");
  EXPECT_EQ(read_whole_file(fresh), "Time to Exit\n");
}

// Two read workers of the report's all-at-once scan end at the same moment: each string must
// still be a line of its own, never two run together or one cut by the other.
TEST_F(DebugOutputDestination, StringsOfThreadsWritingAtOnceStayWholeLines) {
  const quorvant::test::Watchdog watchdog;
  const std::string log = folder_.file("threads.log");
  setenv(Variable, log.c_str(), 1);
  constexpr int PerThread = 2000;
  const std::string texts[] = {std::string(200, 'a'), std::string(200, 'b')};
  std::vector<std::thread> writers;
  for (const std::string& text : texts) {
    writers.emplace_back([&text] {
      for (int i = 0; i < PerThread; ++i)
        OutputDebugStringA(text.c_str());
    });
  }
  for (std::thread& writer : writers)
    writer.join();

  const std::vector<std::string> lines = quorvant::test::split_lines(read_whole_file(log), "\n");
  ASSERT_EQ(lines.size(), 2u * PerThread);
  int count[2] = {0, 0};
  for (const std::string& line : lines) {
    ASSERT_TRUE(line == texts[0] || line == texts[1]) << "a line that is no whole string: " << line;
    ++count[line == texts[0] ? 0 : 1];
  }
  EXPECT_EQ(count[0], PerThread);
  EXPECT_EQ(count[1], PerThread);
}

}  // namespace
