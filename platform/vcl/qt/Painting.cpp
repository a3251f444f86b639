/*
 * Drawing helpers that take their geometry from the caller and leave the layout of the control to
 * it.
 */
#include "Painting.h"

#include <vcl/TFont.h>

#include "Gui.h"

namespace vcl::detail {

QRect DrawBevel(QPainter& Painter, const QRect& Rect, bool Raised, int Width) {
  const QColor Light = ToQColor(static_cast<TColor>(0xFF000014u));   // button highlight
  const QColor Shadow = ToQColor(static_cast<TColor>(0xFF000010u));  // button shadow
  QRect Inner = Rect;
  // A 100 by 20 rectangle with Width 2 gets two nested rings and returns 96 by 16; a rectangle too
  // small for Width stops the loop early.
  for (int Ring = 0; Ring < Width && Inner.width() > 0 && Inner.height() > 0; ++Ring) {
    Painter.setPen(Raised ? Light : Shadow);
    Painter.drawLine(Inner.topLeft(), Inner.topRight());
    Painter.drawLine(Inner.topLeft(), Inner.bottomLeft());
    // Drawn second, so this colour owns the shared top-right and bottom-left corners.
    Painter.setPen(Raised ? Shadow : Light);
    Painter.drawLine(Inner.bottomLeft(), Inner.bottomRight());
    Painter.drawLine(Inner.topRight(), Inner.bottomRight());
    Inner.adjust(1, 1, -1, -1);
  }
  return Inner;
}

void DrawCentredText(QPainter& Painter, const QRect& Rect, const QString& Text,
                     const QColor& Color) {
  if (Text.isEmpty()) {
    return;
  }
  // Keeps the clip and pen set here from reaching the caller's later drawing.
  Painter.save();
  Painter.setClipRect(Rect);
  Painter.setPen(Color);
  Painter.drawText(Rect, Qt::AlignCenter | Qt::TextSingleLine, Text);
  Painter.restore();
}

}  // namespace vcl::detail
