// The widget that shows a memo: its sunken edge, the lines of the memo's line model, the caret;
// it takes the keyboard focus and turns key presses into the memo's typed characters. It is
// handed its memo when made and calls on it only while attached (see TVclWidget).
#pragma once

#include "VclWidget.h"

class TMemo;

namespace vcl::detail {

constexpr int kMemoBorder = 2;  // the sunken 3-D edge
constexpr int kMemoMargin = 1;  // the formatting margin inside it, left and right

// Control bytes show as a blank as wide as a space.
inline bool IsBlank(char Byte) {
  return static_cast<unsigned char>(Byte) < 32;
}

class TMemoWidget final : public TVclWidget {
 public:
  // Memo is the memo that makes this widget, still being built: nothing here touches it before
  // it is attached.
  explicit TMemoWidget(TMemo& Memo);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  TMemo& FMemo;
};

}  // namespace vcl::detail
