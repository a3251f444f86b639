// How quorvant-report writes the grid as text: one line per port row, the two cells made safe
// for a terminal and for exact comparison in scripts. Kept apart from the entry so the escaping
// rule is tested on its own, and so the report has no knowledge of the probe beyond the rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TForm1;

// Bytes 0x20 to 0x7E stay as they are, except the backslash, which is doubled; every other byte
// becomes \xHH with two lowercase hex digits. The result is printable ASCII and never contains
// a tab or a line break, so a cell cannot break the table's columns or lines.
std::string EscapeCell(std::string_view Cell);

// One row of the report: the port's name and its two cells as they stand.
struct TReportRow {
  std::string Port;
  std::string Ati3Cell;
  std::string Ath3Cell;
};

// "<port>\t<ATI3 cell>\t<ATH3 cell>\n" for each row, in order, the cells escaped.
std::string ReportTable(const std::vector<TReportRow>& Rows);

// The eight rows of the grid, COM1 to COM8, read from the cells' captions as they stand.
std::vector<TReportRow> GridRows(const TForm1& Form);

// The eight rows of the grid, "COM<k>\t<ATI3 cell>\t<ATH3 cell>\n" for k = 1 to 8, read from
// the cells' captions as they stand.
std::string ReportTable(const TForm1& Form);

// Where the window shows each of its controls, and what text each shows: one line
// "<name>\t<left>\t<top>\t<width>\t<height>\t<text>\n" for the form (its client area, its
// caption), then for each control in the form's component order (non-visual components have no
// line). The rectangle is in pixels of the form's client area, as the platform placed the control
// (ShownRect); the text is a memo's text or another control's caption, escaped as EscapeCell
// does. The same window gives the same lines on every platform, so two builds' pictures are
// compared as data.
std::string ReportLayout(const TForm1& Form);
