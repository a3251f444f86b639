// Delphi's small sets: up to 16 members of an enumeration, stored as one 16-bit word in which the
// member with ordinal i is bit i. The form-description system writes any type with this shape
// (FromWord, Word) as a set, so a class outside the VCL may bring its own set type.
#pragma once

#include <cstdint>
#include <initializer_list>

template <typename Enum>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<Enum> Members) {
    for (Enum Member : Members) {
      Include(Member);
    }
  }

  static constexpr TSet FromWord(std::uint16_t Value) {
    TSet Set;
    Set.FBits = Value;
    return Set;
  }
  constexpr std::uint16_t Word() const { return FBits; }

  constexpr bool Contains(Enum Member) const { return (FBits & Bit(Member)) != 0; }
  constexpr void Include(Enum Member) { FBits = static_cast<std::uint16_t>(FBits | Bit(Member)); }
  constexpr void Exclude(Enum Member) { FBits = static_cast<std::uint16_t>(FBits & ~Bit(Member)); }
  constexpr bool Empty() const { return FBits == 0; }

  friend constexpr bool operator==(TSet, TSet) = default;

 private:
  static constexpr std::uint16_t Bit(Enum Member) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(Member));
  }

  std::uint16_t FBits = 0;
};
