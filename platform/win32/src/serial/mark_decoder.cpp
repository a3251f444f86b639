#include "serial/mark_decoder.h"

#include <cstring>

namespace win32::serial {

void MarkDecoder::decode(std::string_view chunk, std::string& data, std::vector<Mark>& marks) {
  const char* at = chunk.data();
  const char* const end = at + chunk.size();
  while (at < end) {
    if (state_ == State::kPlain) {
      // Marks are rare: the good bytes up to the next \377 go across in one piece.
      const auto* ff = static_cast<const char*>(std::memchr(at, 0xFF, end - at));
      const char* const run_end = ff != nullptr ? ff : end;
      data.append(at, run_end);
      at = run_end;
      if (ff != nullptr) {
        state_ = State::kAfterFF;
        ++at;
      }
      continue;
    }
    const char c = *at++;
    const auto byte = static_cast<unsigned char>(c);
    if (state_ == State::kAfterFF) {
      if (byte == 0x00) {
        state_ = State::kAfterFF00;
        continue;
      }
      // \377 \377 is a good \377; anything else after \377 cannot come from the kernel, and
      // passing both bytes on loses nothing.
      if (byte != 0xFF)
        data.push_back('\xFF');
      data.push_back(c);
    } else {
      marks.push_back(Mark{data.size(), byte});
    }
    state_ = State::kPlain;
  }
}

}  // namespace win32::serial
