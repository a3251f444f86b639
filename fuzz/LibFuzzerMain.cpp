// The libFuzzer entry of one target: QUORVANT_FUZZ_TARGET names the body (FuzzTargets.h).
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QUORVANT_FUZZ_TARGET(data, size);
  return 0;
}
