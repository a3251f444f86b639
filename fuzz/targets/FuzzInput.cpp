/*
 * Reads move pos_ forward through a borrowed buffer and fall back to zero or an empty string at
 * its end, so a target's choices follow from the input alone.
 */
#include "FuzzInput.h"

#include <algorithm>

namespace fuzz {

std::uint8_t FuzzInput::byte() {
  return empty() ? 0 : data_[pos_++];
}

std::uint32_t FuzzInput::below(std::uint32_t bound) {
  if (bound == 0) {
    return 0;
  }
  const std::uint32_t v = bound <= 256 ? byte() : word32();
  return v % bound;
}

std::uint32_t FuzzInput::word32() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v = (v << 8) | byte();
  }
  return v;
}

std::string FuzzInput::bytes(std::size_t max_length) {
  const std::size_t wanted = (std::size_t{byte()} << 8 | byte()) % (max_length + 1);
  // The inner min keeps the subtraction from wrapping; a length beyond the remaining input is cut
  // to what is left.
  const std::size_t n = std::min(wanted, size_ - std::min(pos_, size_));
  std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return out;
}

std::string FuzzInput::rest() {
  std::string out;
  if (!empty()) {
    out.assign(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
  }
  return out;
}

}  // namespace fuzz
