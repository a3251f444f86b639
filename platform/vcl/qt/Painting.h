// The classic Windows look the controls are drawn with: bevels and centred captions.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>

namespace vcl::detail {

// One ring of a 3-D edge, Width pixels wide, just inside Rect: raised (light top and left,
// shadow bottom and right) or lowered. Returns the rectangle inside it.
QRect DrawBevel(QPainter& Painter, const QRect& Rect, bool Raised, int Width);
// Text centred in Rect, on one line, clipped to it.
void DrawCentredText(QPainter& Painter, const QRect& Rect, const QString& Text,
                     const QColor& Color);

}  // namespace vcl::detail
