// What the text file tests share: a private folder, the file's bytes, and the table of failures
// with the EInOutError code each raises. The cases that hold on every system are in
// TextFileTest.cpp; those that need POSIX's devices and codes (/dev/full, EISDIR) in
// TextFilePosixTest.cpp, as more rows of the same table.
#pragma once

#include <vcl/SysUtils.h>
#include <vcl/TextFile.h>

#include <gtest/gtest.h>

#include "common/temp_folder.h"

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace vcl_test {

class TextFileTest : public ::testing::Test {
 protected:
  std::string Contents(const std::string& Name) const {
    std::ifstream In(Name, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

  quorvant::test::TempFolder Files;
  const std::string Folder = Files.folder();
};

inline int ErrorCodeOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EInOutError& E) {
    return E.ErrorCode;
  }
  return 0;
}

struct TFailureRow {
  const char* Case;
  std::function<void(TextFile&, const std::string& Folder)> Steps;
  int ExpectedCode;
};

inline void PrintTo(const TFailureRow& Row, std::ostream* Out) {
  *Out << Row.Case;
}

class TextFileFailures : public TextFileTest, public ::testing::WithParamInterface<TFailureRow> {};

}  // namespace vcl_test
