// Lists of 8-bit strings. TStrings is the interface a memo's Lines gives; TStringList keeps its
// strings in memory. Both publish "Strings" for form descriptions (Lines.Strings = ( ... )).
#pragma once

#include <vcl/TObject.h>

#include <string>
#include <vector>

class TStrings : public TPersistent {
 public:
  static const TMetaClass& ClassInfo();

  virtual int Count() const = 0;
  // The string at Index; an index outside 0..Count()-1 reads as the empty string.
  virtual std::string Get(int Index) const = 0;
  // Appends S as the last string; returns its index.
  virtual int Add(const std::string& S) = 0;
  virtual void Clear() = 0;

  std::string Strings(int Index) const { return Get(Index); }
  std::string operator[](int Index) const { return Get(Index); }
  // All strings, each followed by CR LF.
  std::string Text() const;
  // Replaces the list with the lines of Value (only CR LF ends a line).
  virtual void SetText(const std::string& Value);

  std::vector<std::string> ToVector() const;
  void Assign(const std::vector<std::string>& Lines);
};

class TStringList : public TStrings {
 public:
  static const TMetaClass& ClassInfo();

  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string Get(int Index) const override;
  int Add(const std::string& S) override;
  void Clear() override { FItems.clear(); }

 private:
  std::vector<std::string> FItems;
};
