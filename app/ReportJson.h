// quorvant-report's JSON form, for scripts and monitoring: one array, an object per probed port
// with its two cells and what the platform says of the port, in the order of the rows.
//   [{"port": "COM1", "ati3": "...", "ath3": "...", "device": "/dev/ttyUSB0",
//     "state": "busy", "detail": "held by mgetty (pid 4242); ..."}, ...]
// The cells are the window's text (8-bit, Windows-1252) as Unicode text, so every byte a device
// sent survives the trip; JSON's own escapes take care of control characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "PortCondition.h"
#include "ReportTable.h"

class TForm1;

// A row of the report with what the platform says of its port.
struct TPortReport {
  int Number = 0;  // COM<Number>
  std::string Ati3;
  std::string Ath3;
  TPortCondition Condition;
};

// Windows-1252 bytes as UTF-8 (the five bytes the code page leaves undefined become the C1
// controls of the same value, as Windows converts them).
std::string Windows1252ToUtf8(std::string_view Text);

// Rows of the report, each with its condition: a row whose cells say "NO Response" gets the
// reason its port did not open; the others answered or were silent. A row whose Probed entry is
// false (a scan that stopped before it) says it was not probed.
std::vector<TPortReport> PortReports(const std::vector<TReportRow>& Rows,
                                     const std::vector<bool>& Probed);

// The rows of the window's grid, as above; rows after ProbedRows were not probed.
std::vector<TPortReport> ReportRows(const TForm1& Form, int ProbedRows);

// The rows as one JSON array, two-space indented, ending in a line break.
std::string ReportJson(const std::vector<TPortReport>& Rows);
