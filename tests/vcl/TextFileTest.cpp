// Delphi text files as the comms log uses them, on every system: the CR LF lines, the 128-byte
// buffer, files made anew, the codes of the failures every system raises alike.
#include <vcl/TextFile.h>

#include <vcl/SysUtils.h>

#include <gtest/gtest.h>

#include "support/TextFileFixture.h"

#include <cerrno>
#include <fstream>
#include <string>

namespace {

using vcl_test::ErrorCodeOf;
using vcl_test::TextFileFailures;
using vcl_test::TextFileTest;
using vcl_test::TFailureRow;

// Writes small files in the fixture's folder through TextFile and reads them back from disk with
// Contents, often while the file is still open, to tell text in the buffer from text that has gone
// out. The normal order of calls is AssignFile, Rewrite, the writes, then CloseFile. The failure
// rows at the end leave that order or name a path that cannot be created, and a single
// parameterised test checks the code each one raises.
TEST_F(TextFileTest, LinesEndInCrLfAndReachTheFileOnClose) {
  const std::string Name = Folder + "/log.txt";
  TextFile F;
  AssignFile(F, Name);
  Rewrite(F);
  WriteLn(F, "Stopping the Comm");
  Write(F, "a");
  Write(F, "b");
  // An empty WriteLn adds just CR LF, which ends the line the two Write calls began.
  WriteLn(F, "");
  // So far 19 bytes for the first line and 4 for "ab" with its CR LF: 23 of 128, so nothing has
  // been written yet.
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
  // 126 + 2 = 128 bytes fill the buffer exactly, and it goes out without a Flush or a CloseFile.
  EXPECT_EQ(Contents(Name), Line + "\r\n");
  Write(F, "tail");
  // The 4 bytes of "tail" start a new buffer, so the file stays at 128 bytes until Flush.
  EXPECT_EQ(Contents(Name).size(), 128u);
  Flush(F);
  EXPECT_EQ(Contents(Name), Line + "\r\ntail");
  CloseFile(F);
}

TEST_F(TextFileTest, RewriteCreatesTheFileAnew) {
  const std::string Name = Folder + "/log.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // Rewrite. It is longer than the new line, so a file that was not cut to nothing would show a
  // leftover tail.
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
  // F went out of scope without CloseFile, so the 6 buffered bytes were dropped, not written.
  EXPECT_EQ(Contents(Name), "");
}

TEST_F(TextFileTest, ReassigningAnOpenFileWritesAndClosesIt) {
  const std::string First = Folder + "/first.txt";
  const std::string Second = Folder + "/second.txt";
  TextFile F;
  AssignFile(F, First);
  Rewrite(F);
  WriteLn(F, "one");
  // No CloseFile for the first file: AssignFile itself has to write out "one" and close it before
  // F takes the second name.
  AssignFile(F, Second);
  Rewrite(F);
  WriteLn(F, "two");
  CloseFile(F);
  EXPECT_EQ(Contents(First), "one\r\n");
  EXPECT_EQ(Contents(Second), "two\r\n");
}

TEST_P(TextFileFailures, RaiseEInOutErrorWithTheDelphiOrErrnoCode) {
  TextFile F;
  const TFailureRow& Row = GetParam();
  // All of a row's steps run inside the one call, so the code is that of the first step that
  // raises.
  EXPECT_EQ(ErrorCodeOf([&] { Row.Steps(F, Folder); }), Row.ExpectedCode);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextFileFailures,
    ::testing::Values(TFailureRow{"WriteBeforeRewrite",
                                  [](TextFile& F, const std::string& D) {
                                    AssignFile(F, D + "/x");
                                    // The file has a name but was never opened, which gives 103,
                                    // as it does after a close.
                                    WriteLn(F, "x");
                                  },
                                  103},
                      TFailureRow{"FlushOfAClosedFile",
                                  [](TextFile& F, const std::string&) { Flush(F); }, 103},
                      TFailureRow{"CloseOfAClosedFile",
                                  [](TextFile& F, const std::string&) { CloseFile(F); }, 103},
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
                                    // Rewrite and CloseFile leave an empty file on disk, so that
                                    // Reset has something to open.
                                    Rewrite(F);
                                    CloseFile(F);
                                    Reset(F);
                                    // The file is open this time, but for reading, hence 105 and
                                    // not the 103 of a closed file.
                                    Write(F, "x");
                                  },
                                  105},
                      TFailureRow{"RewriteInAMissingFolder",
                                  [](TextFile& F, const std::string& D) {
                                    AssignFile(F, D + "/missing/x");
                                    // The folder "missing" is never made, so the open fails and
                                    // the system's own errno code comes through.
                                    Rewrite(F);
                                  },
                                  ENOENT}),
    [](const auto& Info) { return std::string(Info.param.Case); });

}  // namespace
