// The Lines of a memo: a TStrings view of its line model (see vcl/TMemo.h).
#pragma once

#include <vcl/TStrings.h>

class TMemo;

class TMemoLines : public TStrings {
 public:
  explicit TMemoLines(TMemo& Memo) : FMemo(Memo) {}
  static const TMetaClass& ClassInfo();

  int Count() const override;
  std::string Get(int Index) const override;
  // Appends S as a new last line followed by CR LF; after text that does not end in CR LF (typed
  // text), a CR LF goes first, so S always starts a line of its own.
  int Add(const std::string& S) override;
  void Clear() override;
  void SetText(const std::string& Value) override;

 private:
  TMemo& FMemo;
};
