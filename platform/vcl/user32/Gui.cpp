/*
 * Turns the framework's colours and fonts into GDI objects and draws the fills, captions and
 * bevels that controls are painted with. Each drawing function leaves the device context without
 * its temporary brush, font or text settings.
 */
#include "Gui.h"

#include <string>

namespace vcl::detail {

COLORREF ToColorRef(TColor Color) {
  // Unsigned, so the top byte can be masked and compared plainly: 0xFF00000F asks for system
  // colour 15, while 0x000000FF passes through as red.
  const auto Bits = static_cast<unsigned>(Color);
  if ((Bits & 0xFF000000u) == 0xFF000000u) {
    return GetSysColor(static_cast<int>(Bits & 0xFFu));
  }
  return static_cast<COLORREF>(Bits & 0x00FFFFFFu);
}

HFONT MakeFont(const TFont& Font) {
  const TFontStyles Style = Font.Style();
  return CreateFontA(Font.Height(), 0, 0, 0, Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL,
                     Style.Contains(fsItalic), Style.Contains(fsUnderline),
                     Style.Contains(fsStrikeOut), static_cast<DWORD>(Font.Charset()),
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, Font.Name().c_str());
}

void FillColor(HDC Dc, const RECT& Rect, TColor Color) {
  HBRUSH Brush = CreateSolidBrush(ToColorRef(Color));
  FillRect(Dc, &Rect, Brush);
  DeleteObject(Brush);
}

void DrawCentredText(HDC Dc, RECT Rect, const std::string& Text, HFONT Font, COLORREF Color) {
  if (Text.empty()) {
    return;
  }
  // Restoring this state also deselects Font, so the caller can delete it afterwards.
  const int Saved = SaveDC(Dc);
  if (Font != nullptr) {
    SelectObject(Dc, Font);
  }
  SetBkMode(Dc, TRANSPARENT);
  SetTextColor(Dc, Color);
  // Captions are shown as they are: an ampersand is a character, not a mnemonic.
  DrawTextA(Dc, Text.c_str(), static_cast<int>(Text.size()), &Rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RestoreDC(Dc, Saved);
}

RECT DrawBevel(HDC Dc, RECT Rect, bool Raised, int Width) {
  // BF_ADJUST shrinks Rect by one pixel a side per ring: 10 by 10 with Width 2 returns 6 by 6. The
  // loop stops early once nothing is left.
  for (int Ring = 0; Ring < Width && Rect.right > Rect.left && Rect.bottom > Rect.top; ++Ring) {
    // The one-pixel edges: highlight above and left, shadow below and right (raised).
    DrawEdge(Dc, &Rect, Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  }
  return Rect;
}

}  // namespace vcl::detail
