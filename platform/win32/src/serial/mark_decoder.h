// Undoes Linux's marking of bytes received in error. With PARMRK set (and IGNPAR, ISTRIP clear)
// the terminal delivers a byte X received with a parity or framing error as \377 \0 X, a break as
// \377 \0 \0, and a good \377 as \377 \377. The marks may be split across reads, so the decoder
// keeps its place between chunks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace win32::serial {

// One byte the terminal marked: `byte` was received in error (or, for 0, possibly a break) and
// belongs at `position` of the decoded data, which does not contain it.
struct Mark {
  std::size_t position = 0;
  unsigned char byte = 0;
};

class MarkDecoder {
 public:
  // Appends the good bytes of `chunk` to `data` and the marked ones to `marks`.
  void decode(std::string_view chunk, std::string& data, std::vector<Mark>& marks);
  // Forgets a mark begun in an earlier chunk (after the input has been purged).
  void reset() { state_ = State::kPlain; }

 private:
  enum class State { kPlain, kAfterFF, kAfterFF00 };
  State state_ = State::kPlain;
};

}  // namespace win32::serial
