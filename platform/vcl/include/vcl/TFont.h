// Fonts, as form descriptions give them: Name, Height (negative: the character height in
// pixels, Delphi's convention; positive: the cell height), Color, Style, Charset. The families
// of the Windows design ("MS Sans Serif", "Tahoma"...) are shown with a metric-alike font the
// system has (Liberation Sans, Nimbus Sans, DejaVu Sans), at the pixel height asked for.
#pragma once

#include <vcl/TComponent.h>
#include <vcl/TObject.h>
#include <vcl/TSet.h>
#include <vcl/TypInfo.h>

#include <windows.h>

#include <functional>
#include <string>

using TColor = int;
// System colours, as Delphi numbers them (0xFF000000 | COLOR_x) and as the desktop shows them.
constexpr TColor clScrollBar = static_cast<TColor>(0xFF000000u);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
constexpr TColor clBtnText = static_cast<TColor>(0xFF000012u);
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;  // Delphi colours are 0x00BBGGRR
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// The values are GDI's: ANSI_CHARSET, DEFAULT_CHARSET ... come from <windows.h>.
using TFontCharset = int;

class TFont : public TPersistent {
 public:
  TFont();
  static const TMetaClass& ClassInfo();

  const std::string& Name() const { return FName; }
  void SetName(std::string Value);
  int Height() const { return FHeight; }
  void SetHeight(int Value);
  // Points at 96 pixels per inch: Size 8 is Height -11.
  int Size() const;
  void SetSize(int Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset Value);
  // Copies every attribute (and raises OnChange once).
  void Assign(const TFont& Source);

  // Raised after each change; the control that owns the font uses it to update its display.
  std::function<void()> OnChange;

 private:
  void Changed();

  std::string FName = "MS Sans Serif";
  int FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TFontCharset FCharset = DEFAULT_CHARSET;
};

// The integer identifiers descriptions may use for colours (clBtnFace...).
const TIntegerIdents& ColorIdents();
// And for charsets (DEFAULT_CHARSET...).
const TIntegerIdents& CharsetIdents();
