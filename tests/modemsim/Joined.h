#pragma once
// The bytes a device or interpreter sends for what it heard, in order, without their timing: what
// the client reads once every pause is over.

#include <string>
#include <vector>

#include "Emission.h"

inline std::string Joined(const std::vector<modemsim::Emission>& emissions) {
  std::string bytes;
  for (const modemsim::Emission& emission : emissions) {
    bytes += emission.bytes;
  }
  return bytes;
}
