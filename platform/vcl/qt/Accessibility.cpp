#include "Accessibility.h"

#include <vcl/TPanel.h>
#include <vcl/TSpeedButton.h>

#include "Gui.h"
#include "VclWidget.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace vcl::detail {

namespace {

// A row of a grid is a shown container that holds controls.
bool IsRow(const TControl* Control) {
  const auto* Row = dynamic_cast<const TWinControl*>(Control);
  return Row != nullptr && Row->Visible() && Row->ControlCount() > 0;
}

// The topmost of Parent's rows, or null when Parent holds fewer than two: then it is no grid.
const TWinControl* HeaderRowOf(const TWinControl& Parent) {
  const TWinControl* Header = nullptr;
  int Rows = 0;
  for (int I = 0; I < Parent.ControlCount(); ++I) {
    const TControl* Child = Parent.Controls(I);
    if (IsRow(Child)) {
      ++Rows;
      if (Header == nullptr || Child->Top() < Header->Top()) {
        Header = static_cast<const TWinControl*>(Child);
      }
    }
  }
  return Rows >= 2 ? Header : nullptr;
}

// The topmost shown child of Row whose horizontal span holds X (in the coordinates of Row's
// parent), as the mouse would find it; null when there is none.
const TControl* ChildAtColumn(const TWinControl& Row, int X) {
  for (int I = Row.ControlCount() - 1; I >= 0; --I) {
    const TControl* Child = Row.Controls(I);
    const int Left = Row.Left() + Child->Left();
    if (Child->Visible() && X >= Left && X < Left + Child->Width()) {
      return Child;
    }
  }
  return nullptr;
}

int CentreX(const TControl& Control) {
  return Control.Parent()->Left() + Control.Left() + Control.Width() / 2;
}

// The header row's leftmost shown cell: its column holds the controls that name the rows.
const TControl* FirstColumnOf(const TWinControl& Header) {
  const TControl* First = nullptr;
  for (int I = 0; I < Header.ControlCount(); ++I) {
    const TControl* Cell = Header.Controls(I);
    if (Cell->Visible() && (First == nullptr || Cell->Left() < First->Left())) {
      First = Cell;
    }
  }
  return First;
}

bool HandlesClicks(const TControl& Control) {
  return dynamic_cast<const TSpeedButton*>(&Control) != nullptr ||
         static_cast<bool>(Control.OnClick());
}

// A panel's caption is drawn at its centre; where a child covers that, nobody sees it.
bool CaptionShows(const TControl& Control) {
  const auto* Container = dynamic_cast<const TWinControl*>(&Control);
  if (Container == nullptr) {
    return true;
  }
  const int X = Control.Width() / 2;
  const int Y = Control.Height() / 2;
  for (int I = 0; I < Container->ControlCount(); ++I) {
    const TControl* Child = Container->Controls(I);
    if (Child->Visible() && X >= Child->Left() && X < Child->Left() + Child->Width() &&
        Y >= Child->Top() && Y < Child->Top() + Child->Height()) {
      return false;
    }
  }
  return true;
}

// The accessible side of a panel's or a speed button's widget. It asks the control each time,
// so what it tells follows the control's caption and layout; once the control has let go of its
// widget it tells what Qt tells of any widget.
class TControlAccessible final : public QAccessibleWidget {
 public:
  explicit TControlAccessible(vcl::backend::TNativeControl* Widget) : QAccessibleWidget(Widget) {}

  QAccessible::Role role() const override {
    const TControl* Control = ControlOf();
    if (Control == nullptr) {
      return QAccessibleWidget::role();
    }
    if (HandlesClicks(*Control)) {
      return QAccessible::Button;
    }
    switch (GridPlaceOf(*Control).Kind) {
      case TGridPlace::gpColumnHeader:
        return QAccessible::ColumnHeader;
      case TGridPlace::gpRowHeader:
        return QAccessible::RowHeader;
      case TGridPlace::gpCell:
        return QAccessible::Cell;
      case TGridPlace::gpNone:
        break;
    }
    return QAccessible::Pane;
  }

  QString text(QAccessible::Text Which) const override {
    const TControl* Control = ControlOf();
    if (Control == nullptr || (Which != QAccessible::Name && Which != QAccessible::Value)) {
      return QAccessibleWidget::text(Which);
    }
    const QString Caption = FromAnsi(Control->Caption());
    const TGridPlace Place = GridPlaceOf(*Control);
    const bool IsCell = Place.Kind == TGridPlace::gpCell && !HandlesClicks(*Control);
    if (Which == QAccessible::Value) {
      return IsCell ? Caption : QString();
    }
    if (IsCell) {
      QStringList Parts;
      for (const std::string* Part : {&Place.Row, &Place.Column}) {
        if (!Part->empty()) {
          Parts << FromAnsi(*Part);
        }
      }
      return Parts.join(QLatin1Char(' '));
    }
    return CaptionShows(*Control) ? Caption : QString();
  }

  QStringList actionNames() const override {
    QStringList Names = QAccessibleWidget::actionNames();
    const TControl* Control = ControlOf();
    if (Control != nullptr && HandlesClicks(*Control)) {
      Names.prepend(pressAction());
    }
    return Names;
  }

  void doAction(const QString& Name) override {
    TControl* Control = ControlOf();
    if (Name == pressAction() && Control != nullptr && HandlesClicks(*Control)) {
      // As a click with the mouse: nothing while the control is disabled.
      if (Control->Enabled()) {
        Control->Click();
      }
      return;
    }
    QAccessibleWidget::doAction(Name);
  }

 private:
  TControl* ControlOf() const {
    return static_cast<vcl::backend::TNativeControl*>(widget())->Control();
  }
};

QAccessibleInterface* ControlInterface(const QString& /*ClassName*/, QObject* Object) {
  auto* Widget = dynamic_cast<vcl::backend::TNativeControl*>(Object);
  if (Widget == nullptr || !Widget->Attached()) {
    return nullptr;
  }
  const TControl* Control = Widget->Control();
  if (dynamic_cast<const TPanel*>(Control) == nullptr &&
      dynamic_cast<const TSpeedButton*>(Control) == nullptr) {
    return nullptr;
  }
  return new TControlAccessible(Widget);
}

}  // namespace

TGridPlace GridPlaceOf(const TControl& Control) {
  const TWinControl* Row = Control.Parent();
  if (Row == nullptr || !IsRow(Row) || Row->Parent() == nullptr) {
    return {};
  }
  const TWinControl* Header = HeaderRowOf(*Row->Parent());
  if (Header == nullptr) {
    return {};
  }
  TGridPlace Place;
  if (const TControl* Above = ChildAtColumn(*Header, CentreX(Control))) {
    Place.Column = Above->Caption();
  }
  if (Row == Header) {
    Place.Kind = TGridPlace::gpColumnHeader;
    Place.Column = Control.Caption();
    return Place;
  }
  const TControl* First = FirstColumnOf(*Header);
  const TControl* Namer = First != nullptr ? ChildAtColumn(*Row, CentreX(*First)) : nullptr;
  if (Namer != nullptr) {
    Place.Row = Namer->Caption();
    Place.Kind = Namer == &Control ? TGridPlace::gpRowHeader : TGridPlace::gpCell;
  } else {
    Place.Kind = TGridPlace::gpCell;
  }
  return Place;
}

void InstallAccessibility() {
  static const bool Installed = [] {
    QAccessible::installFactory(&ControlInterface);
    return true;
  }();
  static_cast<void>(Installed);
}

}  // namespace vcl::detail
