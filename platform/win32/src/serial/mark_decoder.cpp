#include "serial/mark_decoder.h"

namespace win32::serial {

void MarkDecoder::decode(std::string_view chunk, std::string& data, std::vector<Mark>& marks) {
  for (const char c : chunk) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kPlain:
        if (byte == 0xFF) {
          state_ = State::kAfterFF;
        } else {
          data.push_back(c);
        }
        break;
      case State::kAfterFF:
        if (byte == 0x00) {
          state_ = State::kAfterFF00;
        } else {
          // \377 \377 is a good \377; anything else after \377 cannot come from the kernel, and
          // passing both bytes on loses nothing.
          if (byte != 0xFF)
            data.push_back('\xFF');
          data.push_back(c);
          state_ = State::kPlain;
        }
        break;
      case State::kAfterFF00:
        marks.push_back(Mark{data.size(), byte});
        state_ = State::kPlain;
        break;
    }
  }
}

}  // namespace win32::serial
