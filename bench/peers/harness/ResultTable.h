// The one table a side-by-side run prints: a row per metric, a column per library, each cell the
// figure and its ratio to the best peer of that row (TSerialLink is never its own yardstick).
// Notes (refusals, remarks) follow the table, numbered from the cells that carry them.
#pragma once

#include "Measurement.h"
#include "Metric.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

class ResultTable {
 public:
  struct Column {
    std::string name;
    bool ours = false;
    std::map<Metric, Measurement> cells;
  };

  explicit ResultTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

  void print(std::ostream& out) const;

 private:
  std::vector<Column> columns_;
};

}  // namespace bench
