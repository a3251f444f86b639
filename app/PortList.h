// The COM names the report is asked to probe, as the user writes them: names and ranges joined
// by commas ("COM1-COM64", "COM3,COM7", "com2,COM10-COM12"), COM1 to COM256 as on Windows. The
// ports keep the order they are written in, which is the order of the report's rows.
#pragma once

#include "comm/SerialLink.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned LastComNumber = 256;

struct TPortListParse {
  std::optional<std::vector<TPort>> Ports;
  // Why the list is not understood, when Ports is empty.
  std::string Error;
};

// A range runs upwards (COM5-COM3 is refused); a port listed twice is refused, since two probes
// of one port would find it taken by the other.
TPortListParse ParsePortList(std::string_view Text);

// COM1 to COM8: the ports the window probes.
std::vector<TPort> WindowPorts();

// "COM<n>".
std::string PortName(TPort Port);
