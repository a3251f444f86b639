// The layer's private bridge to Qt: starting the GUI, colours, fonts and the Windows-1252 text
// of the controls. Nothing outside platform/vcl/src sees Qt.
#pragma once

#include <vcl/TControl.h>
#include <vcl/TFont.h>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <vcl/qt/NativeControl.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vcl::detail {

// Starts Qt (the application object's Initialize) if it has not started yet.
void EnsureGui();
// True on Qt's offscreen (or minimal) platform: no real display, so nothing may block on a user.
bool HeadlessPlatform();

QColor ToQColor(TColor Color);
QFont ToQFont(const TFont& Font);

// Windows-1252 bytes to Unicode and back; a character 1252 cannot hold returns false.
QString FromAnsi(std::string_view Bytes);
QChar FromAnsi(char Byte);
bool ToAnsi(QChar Character, char& Byte);

// Makes the widget a control is shown by; Qt must be running before any widget exists. The
// control attaches itself to it in its constructor.
template <typename W, typename... A>
vcl::backend::TNativeControlPtr MakeWidget(A&&... Args) {
  EnsureGui();
  return vcl::backend::MakeNativeControl<W>(std::forward<A>(Args)...);
}

}  // namespace vcl::detail
