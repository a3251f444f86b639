/*
 * Presents a memo's text as a TStrings and holds no lines itself: every call is passed on to the
 * memo.
 */
#include <vcl/TMemoLines.h>

#include <vcl/TMemo.h>
#include <vcl/TypInfo.h>

#include <algorithm>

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
  const std::string& Text = FMemo.Text();
  std::string Bytes;
  // An unfinished last line is ended first: adding "b" to "a" appends CR LF, "b", CR LF. Empty
  // text needs no leading break.
  if (!Text.empty() &&
      Text.compare(Text.size() - std::min<std::size_t>(2, Text.size()), 2, "\r\n") != 0) {
    Bytes = "\r\n";
  }
  Bytes += S;
  Bytes += "\r\n";
  FMemo.AppendText(Bytes);
  return FMemo.LineCount() - 1;
}

void TMemoLines::Clear() {
  FMemo.Clear();
}

void TMemoLines::SetText(const std::string& Value) {
  FMemo.SetText(Value);
}
