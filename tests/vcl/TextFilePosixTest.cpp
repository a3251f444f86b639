// Text file failures that take POSIX's devices and codes: a folder opened for writing (EISDIR;
// Windows' run time reports EACCES), and /dev/full, which refuses every write with ENOSPC.
#include <vcl/TextFile.h>

#include <vcl/SysUtils.h>

#include <gtest/gtest.h>

#include "support/TextFileFixture.h"

#include <cerrno>
#include <string>

namespace {

using vcl_test::ErrorCodeOf;
using vcl_test::TextFileFailures;
using vcl_test::TextFileTest;
using vcl_test::TFailureRow;

// Hands the parameterised TextFileFailures suite its rows for a folder opened for writing and for
// a device that refuses data. A row's steps get a TextFile and the test's folder, and the row
// passes when the code raised equals its last field. Opening /dev/full works, so in the rows that
// use it the error waits until buffered text is really written: on a flush, when the buffer fills
// or on close. The last test goes on to look at the state a failed close leaves behind.
INSTANTIATE_TEST_SUITE_P(PosixRows, TextFileFailures,
                         ::testing::Values(TFailureRow{"RewriteOfAFolder",
                                                       [](TextFile& F, const std::string& D) {
                                                         AssignFile(F, D);
                                                         // D is the folder itself, not a file in it, so
                                                         // opening it for writing is what fails.
                                                         Rewrite(F);
                                                       },
                                                       EISDIR},
                                           // /dev/full refuses every write with ENOSPC: the failure
                                           // shows when the buffer goes out.
                                           TFailureRow{"FullDeviceOnFlush",
                                                       [](TextFile& F, const std::string&) {
                                                         AssignFile(F, "/dev/full");
                                                         Rewrite(F);
                                                         WriteLn(F, "x");
                                                         // "x" with CR LF is 3 bytes of a 128-byte buffer, so
                                                         // nothing goes to the device before this call.
                                                         Flush(F);
                                                       },
                                                       ENOSPC},
                                           TFailureRow{"FullDeviceWhenTheBufferFills",
                                                       [](TextFile& F, const std::string&) {
                                                         AssignFile(F, "/dev/full");
                                                         Rewrite(F);
                                                         // 200 characters are more than the 128-byte buffer
                                                         // holds, so Write has to send text out itself; the
                                                         // row has no Flush or CloseFile that could raise the
                                                         // code instead.
                                                         const std::string Big(200, 'y');
                                                         Write(F, Big.c_str());
                                                       },
                                                       ENOSPC},
                                           TFailureRow{"FullDeviceOnClose",
                                                       [](TextFile& F, const std::string&) {
                                                         AssignFile(F, "/dev/full");
                                                         Rewrite(F);
                                                         WriteLn(F, "x");
                                                         // The 3 bytes are still in the buffer here, so
                                                         // closing has to write them and is the step that
                                                         // raises.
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
  // The error must not keep the file open: the mode is reset and the descriptor given up (-1)
  // although the buffered text could not be written.
  EXPECT_EQ(F.Mode, TextFile::TMode::Closed);
  EXPECT_EQ(F.Descriptor, -1);
}

}  // namespace
