// Reading back what a program under test wrote (a comms log, a child's standard error): the
// whole file as bytes, with nothing translated.
#pragma once

#include <string>

namespace quorvant::test {

// The file's bytes; empty when it cannot be opened, which tests treat as "nothing written yet".
std::string read_whole_file(const std::string& path);

}  // namespace quorvant::test
