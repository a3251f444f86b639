/*
 * Builds whole-list operations on Count, Get, Add and Clear, which the concrete list supplies;
 * TStringList does so over a vector. SetText and Assign replace the contents by Clear followed by
 * one Add for each line.
 */
#include <vcl/TStrings.h>

#include <vcl/TypInfo.h>

const TMetaClass& TStrings::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TStrings, TPersistent>("TStrings")
          .StringList(
              "Strings", [](const TStrings& Self) { return Self.ToVector(); },
              [](TStrings& Self, const std::vector<std::string>& Lines) { Self.Assign(Lines); })
          .Register();
  return Info;
}

// The last line is ended too, so SetText reads the result back as the same lines.
std::string TStrings::Text() const {
  std::string Result;
  for (int I = 0; I < Count(); ++I) {
    Result += Get(I);
    Result += "\r\n";
  }
  return Result;
}

void TStrings::SetText(const std::string& Value) {
  Clear();
  std::size_t Start = 0;
  while (Start < Value.size()) {
    // Only CR LF separates lines; a lone LF stays inside its line. A final CR LF adds no empty
    // line, but two in a row do.
    std::size_t End = Value.find("\r\n", Start);
    if (End == std::string::npos) {
      Add(Value.substr(Start));
      break;
    }
    Add(Value.substr(Start, End - Start));
    Start = End + 2;
  }
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> Result;
  for (int I = 0; I < Count(); ++I) {
    Result.push_back(Get(I));
  }
  return Result;
}

void TStrings::Assign(const std::vector<std::string>& Lines) {
  Clear();
  for (const std::string& Line : Lines) {
    Add(Line);
  }
}

const TMetaClass& TStringList::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TStringList, TStrings>("TStringList").Register();
  return Info;
}

std::string TStringList::Get(int Index) const {
  if (Index < 0 || Index >= Count()) {
    // A bad index gives an empty string here, where TComponent::Components throws.
    return {};
  }
  return FItems[static_cast<std::size_t>(Index)];
}

int TStringList::Add(const std::string& S) {
  FItems.push_back(S);
  return Count() - 1;
}
