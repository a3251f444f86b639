// The programs as a user gets them. The build is installed once, with `cmake --install`, into a
// temporary prefix outside the build and source trees; every case then runs the installed
// programs with a clean environment (PATH names only the prefix and the system, no library or
// plugin path is set) from a folder of its own, so whatever they need at run time (libraries,
// Qt's platform plugins, the form's design) must come with them or from the system, never from
// the build tree. Devices are on a private COM port map, as in every test.
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "PtyModem.h"
#include "common/port_map.h"
#include "common/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An install copies a few tens of megabytes; a full scan of one answering port takes about 3 s.
constexpr auto InstallTimeout = 100s;
constexpr auto RunTimeout = 60s;

const std::vector<std::string> Programs = {"quorvant", "quorvant-report", "comports", "modemsim"};

struct Outcome {
  std::optional<int> status;
  std::string output;
};

Outcome Finish(ChildProcess& process, std::chrono::milliseconds timeout) {
  Outcome run;
  run.status = process.finish(timeout, &run.output);
  return run;
}

bool Inside(const fs::path& path, const fs::path& tree) {
  const fs::path relative =
      fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(tree));
  return !relative.empty() && *relative.begin() != "..";
}

bool NamesATree(const std::string& text) {
  return text.find(BUILD_TREE) != std::string::npos || text.find(SOURCE_TREE) != std::string::npos;
}

// The temporary prefix, installed before the first case and removed after the last.
class InstalledPrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<quorvant::test::TempFolder>();
    root_ = folder_->folder();
    ASSERT_FALSE(Inside(root_, BUILD_TREE) || Inside(root_, SOURCE_TREE))
        << root_ << " lies in the build or source tree; set TMPDIR elsewhere";
    fs::create_directories(home());
    fs::create_directories(work());

    ChildProcess install(CMAKE_COMMAND_PATH,
                         {"--install", BUILD_TREE, "--prefix", prefix().string()});
    const Outcome run = Finish(install, InstallTimeout);
    ASSERT_TRUE(run.status.has_value()) << "cmake --install did not finish";
    ASSERT_EQ(*run.status, 0) << run.output;
  }
  void TearDown() override { folder_.reset(); }

  static fs::path prefix() { return root_ / "prefix"; }
  static fs::path bin() { return prefix() / INSTALL_BINDIR; }
  // HOME and the working folder of the programs: empty folders outside both trees.
  static fs::path home() { return root_ / "home"; }
  static fs::path work() { return root_ / "work"; }

 private:
  std::unique_ptr<quorvant::test::TempFolder> folder_;
  static inline fs::path root_;
};

[[maybe_unused]] ::testing::Environment* const Installed =
    ::testing::AddGlobalTestEnvironment(new InstalledPrefix);

// `command` (a program of the prefix by its name, found through PATH) run by env(1) with only
// the variables named here and in `variables`: the sanitizers' options pass through, since they
// only tune the run.
ChildProcess Clean(const std::vector<std::string>& command,
                   const std::map<std::string, std::string>& variables = {}) {
  std::vector<std::string> arguments{"-i", "-C", InstalledPrefix::work().string(),
                                     "PATH=" + InstalledPrefix::bin().string() + ":/usr/bin:/bin",
                                     "HOME=" + InstalledPrefix::home().string()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      arguments.push_back(std::string(name) + "=" + value);
    }
  }
  for (const auto& [name, value] : variables) {
    arguments.push_back(name + "=" + value);
  }
  arguments.insert(arguments.end(), command.begin(), command.end());
  return ChildProcess(ENV_PROGRAM, arguments);
}

// The eight rows quorvant-report prints when only `rows` answer.
std::string ReportRows(const std::map<int, std::string>& rows) {
  std::string text;
  for (int k = 1; k <= 8; ++k) {
    const auto row = rows.find(k);
    text += "COM" + std::to_string(k) +
            (row != rows.end() ? row->second : "\tNO Response\tNO Response") + "\n";
  }
  return text;
}

TEST(InstalledFiles, EveryProgramWithItsManPageTheDesktopEntryAndTheIcon) {
  const fs::path prefix = InstalledPrefix::prefix();
  for (const std::string& program : Programs) {
    SCOPED_TRACE(program);
    const fs::path binary = InstalledPrefix::bin() / program;
    ASSERT_TRUE(fs::is_regular_file(binary));
    EXPECT_NE(fs::status(binary).permissions() & fs::perms::others_exec, fs::perms::none);

    // The page is gzip'd roff whose title is the program's name, in section 1.
    const fs::path page = prefix / INSTALL_MANDIR / "man1" / (program + ".1.gz");
    ASSERT_TRUE(fs::is_regular_file(page));
    ChildProcess unzip(GZIP_PROGRAM, {"-dc", page.string()});
    const Outcome roff = Finish(unzip, RunTimeout);
    ASSERT_EQ(roff.status, 0);
    EXPECT_NE(roff.output.find(".TH \"" + program + "\" \"1\""), std::string::npos) << roff.output;
  }
  const fs::path share = prefix / INSTALL_DATADIR;
  for (const fs::path& file :
       {share / "applications" / "quorvant.desktop",
        share / "icons" / "hicolor" / "scalable" / "apps" / "quorvant.svg",
        share / "doc" / "quorvant" / "copyright", share / "doc" / "quorvant" / "changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
}

// The desktop entry passes desktop-file-validate without a word, and what it names is there: a
// program of the prefix to run and an icon of the prefix's theme folder.
TEST(InstalledDesktopEntry, IsValidAndNamesTheInstalledProgramAndIcon) {
  const fs::path share = InstalledPrefix::prefix() / INSTALL_DATADIR;
  const fs::path entry = share / "applications" / "quorvant.desktop";
  ChildProcess validate(DESKTOP_FILE_VALIDATE, {entry.string()});
  const Outcome run = Finish(validate, RunTimeout);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");

  std::map<std::string, std::string> keys;
  std::ifstream file(entry);
  for (std::string line; std::getline(file, line);) {
    if (const auto equals = line.find('='); equals != std::string::npos) {
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  const std::string exec = keys["Exec"].substr(0, keys["Exec"].find(' '));
  EXPECT_TRUE(fs::is_regular_file(InstalledPrefix::bin() / exec)) << "Exec=" << keys["Exec"];
  EXPECT_TRUE(fs::is_regular_file(share / "icons" / "hicolor" / "scalable" / "apps" /
                                  (keys["Icon"] + ".svg")))
      << "Icon=" << keys["Icon"];
}

class InstalledProgram : public ::testing::TestWithParam<std::string> {};

// No run-time search path leads into the build or source tree, and every library the program
// needs resolves, from the system, with no library path set.
TEST_P(InstalledProgram, FindsItsLibrariesWithoutTheBuildTree) {
  const fs::path binary = InstalledPrefix::bin() / GetParam();

  ChildProcess readelf(READELF_PROGRAM, {"--dynamic", binary.string()});
  const Outcome dynamic = Finish(readelf, RunTimeout);
  ASSERT_EQ(dynamic.status, 0);
  std::istringstream entries(dynamic.output);
  for (std::string line; std::getline(entries, line);) {
    if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos) {
      EXPECT_FALSE(NamesATree(line)) << line;
    }
  }

  ChildProcess ldd = Clean({LDD_PROGRAM, binary.string()});
  const Outcome libraries = Finish(ldd, RunTimeout);
  ASSERT_EQ(libraries.status, 0) << libraries.output;
  EXPECT_EQ(libraries.output.find("not found"), std::string::npos) << libraries.output;
  EXPECT_FALSE(NamesATree(libraries.output)) << libraries.output;
}

INSTANTIATE_TEST_SUITE_P(Programs, InstalledProgram, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           std::string name = param_info.param;
                           std::erase(name, '-');
                           return name;
                         });

// The installed modemsim serves COM2 of a private map; the installed quorvant-report finds it
// and prints its reply in COM2's row.
TEST(InstalledReport, PrintsTheReplyOfTheModemOnAPrivateMap) {
  PortMap map({"COM2"});
  ModemSim modems((InstalledPrefix::bin() / "modemsim").string(), map.folder(),
                  {{"COM2", "rockwell"}});
  ChildProcess report = Clean({"quorvant-report"}, {{"QUORVANT_PORTS", map.folder()}});
  const Outcome run = Finish(report, RunTimeout);
  ASSERT_TRUE(run.status.has_value()) << "quorvant-report did not finish within the watchdog";
  EXPECT_EQ(*run.status, 0);
  EXPECT_EQ(run.output, ReportRows({{2, "\tV3.000-V90_2M_DLS\tERROR"}}));
}

// The installed desktop program comes up on Qt's offscreen platform (its plugin found from the
// system's Qt alone), starts its scan, and ends cleanly when asked.
TEST(InstalledDesktop, StartsOffscreenAndProbesTheFirstPort) {
  PtyModem modem("INSTALLED-MODEM 1.0");
  PortMap map;
  map.link("COM1", modem.device());
  ChildProcess desktop =
      Clean({"quorvant"}, {{"QUORVANT_PORTS", map.folder()}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_TRUE(modem.wait_for("ATI3\r", RunTimeout)) << "the installed quorvant never probed COM1";
  desktop.signal(SIGTERM);
  const Outcome run = Finish(desktop, RunTimeout);
  ASSERT_TRUE(run.status.has_value()) << "the installed quorvant did not end";
  EXPECT_EQ(*run.status, 0);
}

// The two tools run from the prefix and do their job on a private map.
TEST(InstalledTools, ComportsListsTheMapAndModemsimItsProfiles) {
  PortMap map;
  struct Row {
    std::vector<std::string> command;
    std::string expected;  // a part of the output
  };
  const Row rows[] = {
      {{"comports", "list"}, "Port map: " + map.folder() + "\n"},
      {{"comports", "--help"}, "comports set COMn DEVICE"},
      {{"modemsim", "--list"}, "rockwell"},
      {{"modemsim", "--help"}, "COMn=PROFILE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command[0] + " " + row.command[1]);
    ChildProcess tool = Clean(row.command, {{"QUORVANT_PORTS", map.folder()}});
    const Outcome run = Finish(tool, RunTimeout);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(row.expected), std::string::npos) << run.output;
  }
}

}  // namespace
