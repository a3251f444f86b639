// A set of up to 16 members of an enumeration, stored as one 16-bit word in which the member
// with ordinal i is bit i. The word is part of the component's interface: TFlags is written to
// the device as a number, so the bit order must never change.
#pragma once

#include <windows.h>

#include <initializer_list>

template <typename Enum>
class TWordSet {
 public:
  constexpr TWordSet() = default;
  constexpr TWordSet(std::initializer_list<Enum> Members) {
    for (Enum Member : Members) {
      Include(Member);
    }
  }

  // The set whose word is Value (bit i for the member with ordinal i).
  static constexpr TWordSet FromWord(WORD Value) {
    TWordSet Set;
    Set.FBits = Value;
    return Set;
  }
  constexpr WORD Word() const { return FBits; }

  constexpr bool Contains(Enum Member) const { return (FBits & Bit(Member)) != 0; }
  constexpr void Include(Enum Member) { FBits = static_cast<WORD>(FBits | Bit(Member)); }
  constexpr void Exclude(Enum Member) { FBits = static_cast<WORD>(FBits & ~Bit(Member)); }
  constexpr bool Empty() const { return FBits == 0; }

  friend constexpr bool operator==(TWordSet, TWordSet) = default;

 private:
  static constexpr WORD Bit(Enum Member) {
    return static_cast<WORD>(1u << static_cast<unsigned>(Member));
  }

  WORD FBits = 0;
};
