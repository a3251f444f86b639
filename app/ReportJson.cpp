/*
 * Builds the JSON report in two stages. PortReports pairs each row's cells with a condition chosen
 * from the Probed flags and the cell text, and ReportJson then writes the pairs out. ReportRows
 * feeds the first stage from the window's grid. Cells stay in their 8-bit form until ReportJson
 * converts them, so they are compared as the probe wrote them.
 */
#include "ReportJson.h"

#include "Main.h"

#include <nlohmann/json.hpp>

namespace {

// The code page's characters at 0x80 to 0x9F; the rest of its bytes are Latin-1.
constexpr char16_t High1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One to three bytes cover each code passed here, as none is a surrogate: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& Out, char16_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// Must equal the text the probe writes, byte for byte, or a port that failed to open would be
// reported as opened.
const char NoResponse[] = "NO Response";

}  // namespace

std::string Windows1252ToUtf8(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (const char Ch : Text) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the table range without
    // this cast.
    const auto Byte = static_cast<unsigned char>(Ch);
    AppendUtf8(Out, Byte >= 0x80 && Byte < 0xA0 ? High1252[Byte - 0x80] : char16_t{Byte});
  }
  return Out;
}

std::vector<TPortReport> PortReports(const std::vector<TReportRow>& Rows,
                                     const std::vector<bool>& Probed) {
  std::vector<TPortReport> Reports;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    const TReportRow& Row = Rows[i];
    TPortReport Report;
    // Every row's port is "COM" and its number.
    Report.Number = std::stoi(Row.Port.substr(3));
    Report.Ati3 = Row.Ati3Cell;
    Report.Ath3 = Row.Ath3Cell;
    // Tested first, because an unprobed row's empty cells would otherwise pass for a silent port.
    // Rows beyond the end of Probed count as unprobed.
    if (i >= Probed.size() || !Probed[i]) {
      Report.Condition = UnprobedCondition(Report.Number);
    } else if (Report.Ati3 == NoResponse && Report.Ath3 == NoResponse) {
      Report.Condition = NoResponseCondition(Report.Number);
    } else {
      Report.Condition =
          OpenedCondition(Report.Number, !Report.Ati3.empty() || !Report.Ath3.empty());
    }
    Reports.push_back(std::move(Report));
  }
  return Reports;
}

std::vector<TPortReport> ReportRows(const TForm1& Form, int ProbedRows) {
  std::vector<bool> Probed(PortRowCount, false);
  // Rows count from 1 and flags from 0: ProbedRows 3 sets flags 0 to 2, and 0 sets none.
  for (int k = 1; k <= PortRowCount && k <= ProbedRows; ++k) {
    Probed[k - 1] = true;
  }
  return PortReports(GridRows(Form), Probed);
}

std::string ReportJson(const std::vector<TPortReport>& Rows) {
  auto Array = nlohmann::ordered_json::array();
  for (const TPortReport& Row : Rows) {
    // The ordered type keeps the keys as inserted here; plain json would sort them by name.
    nlohmann::ordered_json Port;
    Port["port"] = "COM" + std::to_string(Row.Number);
    Port["ati3"] = Windows1252ToUtf8(Row.Ati3);
    Port["ath3"] = Windows1252ToUtf8(Row.Ath3);
    // Paths and sentences come from the system as they are (UTF-8 on Linux); a byte that is not
    // UTF-8 is shown as U+FFFD rather than failing the report.
    Port["device"] = Row.Condition.Device;
    Port["state"] = Row.Condition.State;
    Port["detail"] = Row.Condition.Detail;
    Array.push_back(std::move(Port));
  }
  return Array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
