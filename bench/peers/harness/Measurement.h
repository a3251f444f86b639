// What one cell of the table holds: a figure, or why there is none.
#pragma once

#include <optional>
#include <string>

namespace bench {

struct Measurement {
  std::optional<double> value;
  std::string note;  // why value is missing, or a remark beside it (corrupt data, ...)

  static Measurement of(double v) { return Measurement{v, {}}; }
  static Measurement missing(std::string why) { return Measurement{std::nullopt, std::move(why)}; }
};

}  // namespace bench
