#include <vcl/TMemoLines.h>

#include <vcl/TMemo.h>
#include <vcl/TypInfo.h>

const TMetaClass& TMemoLines::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TMemoLines, TStrings>("TMemoLines").Register();
  return Info;
}

int TMemoLines::Count() const {
  return FMemo.LineCount();
}

std::string TMemoLines::Get(int Index) const {
  return FMemo.Line(Index);
}

int TMemoLines::Add(const std::string& S) {
  std::string Text = FMemo.Text();
  if (!Text.empty() && Text.compare(Text.size() >= 2 ? Text.size() - 2 : 0, 2, "\r\n") != 0) {
    Text += "\r\n";
  }
  Text += S;
  Text += "\r\n";
  FMemo.SetText(std::move(Text));
  return FMemo.LineCount() - 1;
}

void TMemoLines::Clear() {
  FMemo.Clear();
}

void TMemoLines::SetText(const std::string& Value) {
  FMemo.SetText(Value);
}
