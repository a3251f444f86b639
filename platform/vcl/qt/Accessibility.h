// What assistive technology (a screen reader, through Qt's accessibility bridge) learns of the
// controls. The VCL has no accessibility API of its own, so a program says nothing about it: the
// backend tells what the controls already know, their caption, their kind, whether they handle a
// click, and where they lie in a grid of rows.
//
// A grid is what a VCL window builds from panels: two or more containers stacked in one parent
// (the rows), the topmost of them the header row. A control in a lower row lies in the column of
// the header cell above its centre, and in the row whose first-column control (the one under the
// header's leftmost cell: the row's button, say) names it. So a result cell is named by its row
// and its column ("COM1 ATI3") and its caption is its value; a header cell is a column header
// named by its caption; a control that reacts to a click (a speed button, a panel with OnClick)
// is a button with the press action, which clicks it as the mouse does.
#pragma once

#include <string>

class TControl;

namespace vcl::detail {

// Where a control lies in a grid of rows (see above); Kind is gpNone outside any grid.
struct TGridPlace {
  enum TKind { gpNone, gpColumnHeader, gpRowHeader, gpCell } Kind = gpNone;
  std::string Row;     // the caption that names the control's row; empty in the header row
  std::string Column;  // the caption of the header cell above the control
};
TGridPlace GridPlaceOf(const TControl& Control);

// Makes Qt ask the backend for the accessible interface of each panel and speed button; called
// once Qt runs, before any widget is asked about.
void InstallAccessibility();

}  // namespace vcl::detail
