// The decoder of Linux's marks on bytes received in error, fed arbitrary terminal output cut
// into arbitrary chunks. Properties: it never makes bytes up (good bytes plus marks never
// outnumber what came in), marks point into the decoded data in order, and where the split falls
// does not change the result.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "serial/mark_decoder.h"

#include <string>
#include <vector>

namespace fuzz {

void line_marks(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  std::vector<std::string> chunks;
  std::string whole;
  while (!in.empty()) {
    chunks.push_back(in.bytes(300));
    whole += chunks.back();
  }
  win32::serial::MarkDecoder split;
  std::string split_data;
  std::vector<win32::serial::Mark> split_marks;
  for (const std::string& chunk : chunks) {
    split.decode(chunk, split_data, split_marks);
  }
  win32::serial::MarkDecoder at_once;
  std::string once_data;
  std::vector<win32::serial::Mark> once_marks;
  at_once.decode(whole, once_data, once_marks);

  FUZZ_CHECK(split_data.size() + split_marks.size() <= whole.size());
  std::size_t previous = 0;
  for (const auto& m : split_marks) {
    FUZZ_CHECK(m.position >= previous && m.position <= split_data.size());
    previous = m.position;
  }
  FUZZ_CHECK(split_data == once_data);
  FUZZ_CHECK(split_marks.size() == once_marks.size());
  for (std::size_t i = 0; i < split_marks.size(); ++i) {
    FUZZ_CHECK(split_marks[i].position == once_marks[i].position &&
               split_marks[i].byte == once_marks[i].byte);
  }
}

}  // namespace fuzz
