// The widget that shows a memo: its sunken edge, the lines of the memo's line model, the caret;
// it takes the keyboard focus and turns key presses into the memo's typed characters.
#pragma once

#include "VclWidget.h"

#include <QFont>

#include <array>

namespace vcl_gui {

constexpr int kMemoBorder = 2;  // the sunken 3-D edge
constexpr int kMemoMargin = 1;  // the formatting margin inside it, left and right

// Control bytes show as a blank as wide as a space.
inline bool IsBlank(char Byte) {
  return static_cast<unsigned char>(Byte) < 32;
}

}  // namespace vcl_gui

class TMemoWidget final : public TVclWidget {
 public:
  TMemoWidget();

  // Advance of each byte in the widget's font; blanks (control bytes) are as wide as a space.
  const std::array<int, 256>& Advances();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  std::array<int, 256> FAdvances{};
  QFont FAdvanceFont;
  bool FAdvancesValid = false;
};
