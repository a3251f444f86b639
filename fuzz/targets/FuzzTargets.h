// The bodies of the fuzz targets. Each takes one input, drives the code under test with it and
// aborts (through FUZZ_CHECK) when a property that must hold for every input fails; a crash or a
// sanitizer report is a finding as well. fuzz/run runs them under libFuzzer; the replay test in
// tests/stress runs every stored finding and seed through them in the normal build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Reports the property that failed and aborts, so libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace fuzz {

// The virtual modem's command interpreter, through modemsim's Device (profile, speed, bytes).
void modem_interpreter(const std::uint8_t* data, std::size_t size);

// The VCL layer's form-description reader (and writer, for the way back).
void form_description(const std::uint8_t* data, std::size_t size);

// The memo's line model, through the memo's public operations (Qt on its offscreen platform).
void memo_lines(const std::uint8_t* data, std::size_t size);

// The Win32 layer's DCB-to-termios mapping and its way back (GetCommState).
void dcb_termios(const std::uint8_t* data, std::size_t size);

// The Win32 layer's decoder of bytes the terminal marked as received in error.
void line_marks(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
