// Colours, fonts and text for the USER32 backend's painting.
#pragma once

#include <vcl/TFont.h>

#include <windows.h>

namespace vcl::detail {

// A Delphi colour (0x00BBGGRR, or 0xFF0000nn for system colour nn) as GDI's COLORREF.
COLORREF ToColorRef(TColor Color);
// A font for the description's font: a negative Height is the character height in pixels, a
// positive one the cell height, as CreateFont takes them. The caller deletes it.
HFONT MakeFont(const TFont& Font);
// Fills Rect with Color.
void FillColor(HDC Dc, const RECT& Rect, TColor Color);
// Draws Text on one line, centred in Rect and clipped to it, in Font and Color.
void DrawCentredText(HDC Dc, RECT Rect, const std::string& Text, HFONT Font, COLORREF Color);
// Draws Width rings of a one-pixel raised (or sunken) edge inside Rect and returns what is left.
RECT DrawBevel(HDC Dc, RECT Rect, bool Raised, int Width);

}  // namespace vcl::detail
