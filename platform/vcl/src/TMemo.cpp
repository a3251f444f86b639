// A memo's making and published properties, alike on every backend; its widget, text, caret and
// painting are the backend's (TMemoQt.cpp, TMemoUser32.cpp).
#include <vcl/TMemo.h>

#include <vcl/TypInfo.h>

// Sets up a memo of 185 by 89 and describes its published properties for the class registry. The
// constructor calls ClassInfo, so the description is registered at the latest when the first memo
// is made. The colour and tab stop set here repeat the defaults given there, clWindow and true;
// change both together.
TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, MakeWidget(*this), 185, 89), FLines(*this) {
  ClassInfo();
  SetColor(clWindow);
  SetTabStop(true);
}

TMemo::~TMemo() = default;

const TMetaClass& TMemo::ClassInfo() {
  // Being a static local, the chain runs on the first call alone; later calls return the same
  // description.
  static const TMetaClass& Info =
      TClassBuilder<TMemo, TWinControl>("TMemo")
          .Integer("Color", &TMemo::Color, &TMemo::SetColor, clWindow, ColorIdents())
          .Object("Lines", [](TMemo& Self) -> TStrings& { return Self.Lines(); })
          .Boolean("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly, false)
          .Enumeration("ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars,
                       {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}, ssNone)
          .Boolean("TabStop", &TMemo::TabStop, &TMemo::SetTabStop, true)
          .Boolean("WantReturns", &TMemo::WantReturns, &TMemo::SetWantReturns, true)
          .Boolean("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap, true)
          .Register();
  return Info;
}

void TMemo::Clear() {
  SetText({});
}
