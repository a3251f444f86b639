#include <vcl/TextFile.h>

#include <vcl/SysUtils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/quorvant-textfile-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Folder = Template;
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  std::string Contents(const std::string& Name) const {
    std::ifstream In(Name, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

  std::string Folder;
};

int ErrorCodeOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EInOutError& E) {
    return E.ErrorCode;
  }
  return 0;
}

TEST_F(TextFileTest, LinesEndInCrLfAndReachTheFileOnClose) {
  const std::string Name = Folder + "/log.txt";
  TextFile F;
  AssignFile(F, Name);
  Rewrite(F);
  WriteLn(F, "Stopping the Comm");
  Write(F, "a");
  Write(F, "b");
  WriteLn(F, "");
  EXPECT_EQ(Contents(Name), "") << "short text stays in the buffer";
  CloseFile(F);
  EXPECT_EQ(Contents(Name), "Stopping the Comm\r\nab\r\n");
}

TEST_F(TextFileTest, TheBufferHolds128BytesAndGoesOutWhenFull) {
  const std::string Name = Folder + "/log.txt";
  TextFile F;
  AssignFile(F, Name);
  Rewrite(F);
  const std::string Line(126, 'x');  // with CR LF exactly one buffer
  WriteLn(F, Line.c_str());
  EXPECT_EQ(Contents(Name), Line + "\r\n");
  Write(F, "tail");
  EXPECT_EQ(Contents(Name).size(), 128u);
  Flush(F);
  EXPECT_EQ(Contents(Name), Line + "\r\ntail");
  CloseFile(F);
}

TEST_F(TextFileTest, RewriteCreatesTheFileAnew) {
  const std::string Name = Folder + "/log.txt";
  std::ofstream(Name) << "old contents that must go";
  TextFile F;
  AssignFile(F, Name);
  Rewrite(F);
  WriteLn(F, "new");
  CloseFile(F);
  EXPECT_EQ(Contents(Name), "new\r\n");
}

TEST_F(TextFileTest, AFileThatEndsOpenLosesItsBufferButNotItsDescriptor) {
  const std::string Name = Folder + "/log.txt";
  {
    TextFile F;
    AssignFile(F, Name);
    Rewrite(F);
    WriteLn(F, "lost");
  }
  EXPECT_EQ(Contents(Name), "");
}

TEST_F(TextFileTest, ReassigningAnOpenFileWritesAndClosesIt) {
  const std::string First = Folder + "/first.txt";
  const std::string Second = Folder + "/second.txt";
  TextFile F;
  AssignFile(F, First);
  Rewrite(F);
  WriteLn(F, "one");
  AssignFile(F, Second);
  Rewrite(F);
  WriteLn(F, "two");
  CloseFile(F);
  EXPECT_EQ(Contents(First), "one\r\n");
  EXPECT_EQ(Contents(Second), "two\r\n");
}

struct TFailureRow {
  const char* Case;
  std::function<void(TextFile&, const std::string& Folder)> Steps;
  int ExpectedCode;
};

void PrintTo(const TFailureRow& Row, std::ostream* Out) {
  *Out << Row.Case;
}

class TextFileFailures : public TextFileTest, public ::testing::WithParamInterface<TFailureRow> {};

TEST_P(TextFileFailures, RaiseEInOutErrorWithTheDelphiOrErrnoCode) {
  TextFile F;
  const TFailureRow& Row = GetParam();
  EXPECT_EQ(ErrorCodeOf([&] { Row.Steps(F, Folder); }), Row.ExpectedCode);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextFileFailures,
    ::testing::Values(
        TFailureRow{"WriteBeforeRewrite",
                    [](TextFile& F, const std::string& D) {
                      AssignFile(F, D + "/x");
                      WriteLn(F, "x");
                    },
                    103},
        TFailureRow{"FlushOfAClosedFile", [](TextFile& F, const std::string&) { Flush(F); }, 103},
        TFailureRow{"CloseOfAClosedFile", [](TextFile& F, const std::string&) { CloseFile(F); },
                    103},
        TFailureRow{"WriteAfterClose",
                    [](TextFile& F, const std::string& D) {
                      AssignFile(F, D + "/x");
                      Rewrite(F);
                      CloseFile(F);
                      Write(F, "x");
                    },
                    103},
        TFailureRow{"WriteToAFileOpenForInput",
                    [](TextFile& F, const std::string& D) {
                      AssignFile(F, D + "/x");
                      Rewrite(F);
                      CloseFile(F);
                      Reset(F);
                      Write(F, "x");
                    },
                    105},
        TFailureRow{"RewriteInAMissingFolder",
                    [](TextFile& F, const std::string& D) {
                      AssignFile(F, D + "/missing/x");
                      Rewrite(F);
                    },
                    ENOENT},
        TFailureRow{"RewriteOfAFolder",
                    [](TextFile& F, const std::string& D) {
                      AssignFile(F, D);
                      Rewrite(F);
                    },
                    EISDIR},
        // /dev/full refuses every write with ENOSPC: the failure shows when the buffer goes out.
        TFailureRow{"FullDeviceOnFlush",
                    [](TextFile& F, const std::string&) {
                      AssignFile(F, "/dev/full");
                      Rewrite(F);
                      WriteLn(F, "x");
                      Flush(F);
                    },
                    ENOSPC},
        TFailureRow{"FullDeviceWhenTheBufferFills",
                    [](TextFile& F, const std::string&) {
                      AssignFile(F, "/dev/full");
                      Rewrite(F);
                      const std::string Big(200, 'y');
                      Write(F, Big.c_str());
                    },
                    ENOSPC},
        TFailureRow{"FullDeviceOnClose",
                    [](TextFile& F, const std::string&) {
                      AssignFile(F, "/dev/full");
                      Rewrite(F);
                      WriteLn(F, "x");
                      CloseFile(F);
                    },
                    ENOSPC}),
    [](const auto& Info) { return std::string(Info.param.Case); });

TEST_F(TextFileTest, AFailedCloseStillClosesTheFile) {
  TextFile F;
  AssignFile(F, "/dev/full");
  Rewrite(F);
  WriteLn(F, "x");
  EXPECT_EQ(ErrorCodeOf([&] { CloseFile(F); }), ENOSPC);
  EXPECT_EQ(F.Mode, TextFile::TMode::Closed);
  EXPECT_EQ(F.Descriptor, -1);
}

}  // namespace
