/*
 * Renders the form as tab-separated text, either its port grid or the placement of its controls.
 * Both kinds of line pass their free text through EscapeCell, which keeps the columns intact.
 * GridRows is the one reader of the grid, and the table and JSON reports both start from its rows.
 */
#include "ReportTable.h"

#include "Main.h"

#include <vcl/TForm.h>
#include <vcl/TMemo.h>

std::string EscapeCell(std::string_view Cell) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(Cell.size());
  for (const char Ch : Cell) {
    const auto Byte = static_cast<unsigned char>(Ch);
    // Doubling the backslash keeps a literal \x0d in a cell distinct from an escaped carriage
    // return.
    if (Byte == '\\') {
      Text += "\\\\";
    } else if (Byte >= 0x20 && Byte <= 0x7E) {
      Text += Ch;
    } else {
      Text += "\\x";
      // Byte is unsigned, so both indexes stay within 0 to 15: 0xE9 gives "e9".
      Text += Hex[Byte >> 4];
      Text += Hex[Byte & 0x0F];
    }
  }
  return Text;
}

std::string ReportTable(const std::vector<TReportRow>& Rows) {
  std::string Table;
  for (const TReportRow& Row : Rows) {
    Table += Row.Port + "\t" + EscapeCell(Row.Ati3Cell) + "\t" + EscapeCell(Row.Ath3Cell) + "\n";
  }
  return Table;
}

std::vector<TReportRow> GridRows(const TForm1& Form) {
  std::vector<TReportRow> Rows;
  for (int k = 1; k <= PortRowCount; ++k) {
    // PortRows holds pointers to members of TForm1, so Form supplies the actual cells; COM1 is
    // entry 0.
    const TPortRow& Row = PortRows[k - 1];
    Rows.push_back({"COM" + std::to_string(k), (Form.*Row.Ati3Cell)->Caption(),
                    (Form.*Row.Ath3Cell)->Caption()});
  }
  return Rows;
}

std::string ReportTable(const TForm1& Form) {
  return ReportTable(GridRows(Form));
}

namespace {

std::string LayoutLine(const TForm& Form, const TControl& Control, const std::string& Text) {
  const TShownRect Rect = ShownRect(Form, Control);
  return Control.Name() + "\t" + std::to_string(Rect.Left) + "\t" + std::to_string(Rect.Top) +
         "\t" + std::to_string(Rect.Width) + "\t" + std::to_string(Rect.Height) + "\t" +
         EscapeCell(Text) + "\n";
}

}  // namespace

std::string ReportLayout(const TForm1& Form) {
  std::string Layout = LayoutLine(Form, Form, Form.Caption());
  for (int i = 0; i < Form.ComponentCount(); ++i) {
    const auto* Control = dynamic_cast<const TControl*>(Form.Components(i));
    if (Control == nullptr) {
      continue;
    }
    // A memo's content is in Text, so its caption is not used.
    const auto* Memo = dynamic_cast<const TMemo*>(Control);
    Layout += LayoutLine(Form, *Control, Memo != nullptr ? Memo->Text() : Control->Caption());
  }
  return Layout;
}
