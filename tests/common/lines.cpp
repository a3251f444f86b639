#include "common/lines.h"

namespace quorvant::test {

std::vector<std::string> split_lines(std::string_view text, std::string_view end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string_view::npos;
       start = at + end.size()) {
    lines.emplace_back(text.substr(start, at - start));
  }
  if (start < text.size())
    lines.push_back(std::string(text.substr(start)) + " <no line end>");
  return lines;
}

}  // namespace quorvant::test
