/*
 * Holds a font's name, height, color, style and charset and describes them for streaming. A setter
 * that really changes its field calls Changed, which runs OnChange if one is set. Size has no
 * field of its own: it is Height converted to points.
 */
#include <vcl/TFont.h>

#include <vcl/TypInfo.h>

TFont::TFont() {
  ClassInfo();
}

// One table for the Color properties of TFont, TControl and TMemo, pairing the names with their
// values.
const TIntegerIdents& ColorIdents() {
  static const TIntegerIdents Idents{{"clScrollBar", clScrollBar}, {"clBtnFace", clBtnFace},
                                     {"clWindow", clWindow},       {"clWindowText", clWindowText},
                                     {"clBtnText", clBtnText},     {"clBlack", clBlack},
                                     {"clWhite", clWhite},         {"clRed", clRed},
                                     {"clGreen", clGreen},         {"clBlue", clBlue}};
  return Idents;
}

const TIntegerIdents& CharsetIdents() {
  static const TIntegerIdents Idents{{"ANSI_CHARSET", ANSI_CHARSET},
                                     {"DEFAULT_CHARSET", DEFAULT_CHARSET}};
  return Idents;
}

const TMetaClass& TFont::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TFont, TPersistent>("TFont")
          .Integer("Charset", &TFont::Charset, &TFont::SetCharset, DEFAULT_CHARSET, CharsetIdents())
          .Integer("Color", &TFont::Color, &TFont::SetColor, clWindowText, ColorIdents())
          .Integer("Height", &TFont::Height, &TFont::SetHeight, -11)
          .String("Name", &TFont::Name, &TFont::SetName, std::string("MS Sans Serif"))
          .Set("Style", &TFont::Style, &TFont::SetStyle,
               {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, TFontStyles{})
          .Register();
  return Info;
}

void TFont::SetName(std::string Value) {
  if (Value != FName) {
    FName = std::move(Value);
    Changed();
  }
}

void TFont::SetHeight(int Value) {
  if (Value != FHeight) {
    FHeight = Value;
    Changed();
  }
}

int TFont::Size() const {
  // Points at 96 pixels per inch, from the character height: 11 pixels are 8 points.
  const int Pixels = FHeight < 0 ? -FHeight : FHeight;
  // Adding 48, half of 96, rounds to the nearest point: 13 pixels are 9.75 points and give 10.
  return (Pixels * 72 + 48) / 96;
}

void TFont::SetSize(int Value) {
  // Adding 36, half of 72, rounds to the nearest pixel: 10 points give 996 / 72 = 13, stored as
  // -13. In Windows a negative height is the character height without internal leading.
  SetHeight(-((Value * 96 + 36) / 72));
}

void TFont::SetColor(TColor Value) {
  if (Value != FColor) {
    FColor = Value;
    Changed();
  }
}

void TFont::SetStyle(TFontStyles Value) {
  if (!(Value == FStyle)) {
    FStyle = Value;
    Changed();
  }
}

void TFont::SetCharset(TFontCharset Value) {
  if (Value != FCharset) {
    FCharset = Value;
    Changed();
  }
}

// Copies all five values and notifies once, even when they are equal. OnChange itself is not
// copied, so each font keeps its own listener.
void TFont::Assign(const TFont& Source) {
  FName = Source.FName;
  FHeight = Source.FHeight;
  FColor = Source.FColor;
  FStyle = Source.FStyle;
  FCharset = Source.FCharset;
  Changed();
}

void TFont::Changed() {
  if (OnChange) {
    OnChange();
  }
}
