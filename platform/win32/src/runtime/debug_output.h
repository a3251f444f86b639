// The sink that keeps what OutputDebugStringA sent, for tests to read.
#pragma once

#include <string>

namespace win32::runtime {

// Everything OutputDebugStringA has sent since the last clear, concatenated as sent.
std::string debug_output_sent();
void clear_debug_output_sent();

}  // namespace win32::runtime
