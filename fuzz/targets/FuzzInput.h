// Takes a fuzzer's bytes apart into the choices a target makes: small numbers, flags and byte
// strings. Never fails: past the end every number is 0 and every string empty, so any input is a
// valid program for the target. (The same role as libFuzzer's FuzzedDataProvider, kept here so
// that the targets also build with GCC for the replay tests.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte();
  // A number in [0, bound); bound 0 gives 0.
  std::uint32_t below(std::uint32_t bound);
  std::uint32_t word32();
  // Up to max_length bytes: a length byte pair first, then the bytes.
  std::string bytes(std::size_t max_length);
  // Everything not read yet.
  std::string rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzz
