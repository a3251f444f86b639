// Splitting what a program under test wrote (a comms log, a child's standard error, the debug
// output) into its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvant::test {

// The lines of `text`, each without the `end` that closes it (CR LF, the comms log's and the
// memo's line end, unless told otherwise). A last piece that no `end` closes is a line too, with
// " <no line end>" after it, so that a comparison of the lines shows it rather than hides it.
std::vector<std::string> split_lines(std::string_view text, std::string_view end = "\r\n");

}  // namespace quorvant::test
