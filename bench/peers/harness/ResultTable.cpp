/*
 * Prints the table row by row in the order of metric_table. For each metric it first finds the
 * best figure among the peers, then formats each column's cell against it, collecting notes as it
 * goes. The notes are printed last, under the numbers the cells were given.
 */
#include "ResultTable.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>

namespace bench {

namespace {

// Widths are minimums: setw pads shorter text but never cuts longer text.
constexpr int label_width = 40;
constexpr int cell_width = 20;

std::string fixed(double value, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << value;
  return s.str();
}

// Below this a lower-is-better figure is taken as nothing at all: a ratio to it says nothing.
constexpr double floor_of_measurement = 1e-3;

}  // namespace

void ResultTable::print(std::ostream& out) const {
  out << std::left << std::setw(label_width) << "row";
  for (const Column& c : columns_) {
    out << std::setw(cell_width) << c.name;
  }
  out << '\n';
  std::vector<std::string> notes;
  for (const MetricInfo& info : metric_table) {
    // Rows left out of this run (--rows) are left out of the table.
    const bool measured = std::any_of(columns_.begin(), columns_.end(), [&info](const Column& c) {
      return c.cells.count(info.metric) != 0;
    });
    if (!measured) {
      continue;
    }
    // Stays empty when no peer has a figure for this row; the cells then carry no ratio.
    std::optional<double> best;
    for (const Column& c : columns_) {
      const auto it = c.cells.find(info.metric);
      if (c.ours || it == c.cells.end() || !it->second.value) {
        continue;
      }
      const double v = *it->second.value;
      if (!best || (info.higher_is_better ? v > *best : v < *best)) {
        best = v;
      }
    }
    out << std::setw(label_width) << info.label;
    for (const Column& c : columns_) {
      const auto it = c.cells.find(info.metric);
      std::string cell;
      if (it == c.cells.end()) {
        cell = "-";
      } else {
        const Measurement& m = it->second;
        if (m.value) {
          cell = fixed(*m.value, info.decimals);
          if (info.compared && best) {
            // Dividing by a best of zero is avoided here. With a best of 0, a figure of 0 gets (=)
            // and a figure of 0.4 gets (>0).
            if (!info.higher_is_better && *best < floor_of_measurement) {
              cell += *m.value < floor_of_measurement ? " (=)" : " (>0)";
            } else {
              // With a best of 40, a figure of 50 gets (1.25), and the best peer itself gets
              // (1.00).
              cell += " (" + fixed(*m.value / *best, 2) + ")";
            }
          }
        } else {
          cell = "n/a";
        }
        if (!m.note.empty()) {
          // One note per column and text: a refusal fills a whole column with the same one.
          const std::string note = c.name + ": " + m.note;
          auto found = std::find(notes.begin(), notes.end(), note);
          if (found == notes.end()) {
            found = notes.insert(notes.end(), note);
          }
          // `found` is valid in both cases, since insert returns the new element's position.
          // Numbers start at 1 in order of first appearance.
          cell += " [" + std::to_string(found - notes.begin() + 1) + "]";
        }
      }
      out << std::setw(cell_width) << cell;
    }
    out << '\n';
  }
  out << "(ratio) = figure / best peer's figure in that row; higher is better for MiB/s, lower "
         "for the rest.\n";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    out << '[' << i + 1 << "] " << notes[i] << '\n';
  }
}

}  // namespace bench
