// What the comms log tests share: a private folder for the log, the component that sets the
// process-wide name, and a run of writes from opening the log to closing it. The cases that hold
// on every system are in CommsLogTest.cpp; those that make Win32 calls fail on demand, count the
// process's descriptors or hold Windows' own error texts in CommsLogPosixTest.cpp.
#pragma once

#include "comm/CommsLog.h"

#include "comm/SerialLink.h"
#include "common/temp_folder.h"
#include "common/whole_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace commtest {

// The text Windows gives for error 5 (ERROR_ACCESS_DENIED).
inline const std::string AccessDenied = "Access is denied.\r\n";

class CommsLogTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseCommsLog(this); }

  // Opens the log under Path and switches the writer on, writes, closes; returns the file.
  std::string LogOf(const std::function<void()>& Write) {
    Namer.SetCommsLogFileName(Path);
    OpenCommsLog(Path, this);
    Write();
    CloseCommsLog(this);
    return quorvant::test::read_whole_file(Path);
  }

  quorvant::test::TempFolder Files;  // a private folder for the files
  const std::string Path = Files.file("comms.log");
  TSerialLink Namer{nullptr};  // sets the process-wide name
};

struct LineCase {
  std::string Name;
  DWORD Code;
  const char* Prefix;
  std::string Expected;
};

inline void PrintTo(const LineCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class LogLastErrorLineTest : public CommsLogTest, public ::testing::WithParamInterface<LineCase> {};

}  // namespace commtest
