/*
 * Streams a file opened in binary mode through a string stream, so its size need not be known.
 */
#include "common/whole_file.h"

#include <fstream>
#include <sstream>

namespace quorvant::test {

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quorvant::test
