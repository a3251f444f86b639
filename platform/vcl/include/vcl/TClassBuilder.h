// Builds a class's published table (see vcl/TypInfo.h for how and why).
#pragma once

#include <vcl/TMetaClass.h>

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vcl::detail {

// Callers rely on this not returning: after a failed check, Event would go on to dereference a
// null handler and Enumeration would cast the ordinal -1.
[[noreturn]] void ThrowBadValue(std::string_view Property, std::string_view Expected);
std::any BindMethod(TObject& Root, std::string_view Name);
TComponent* FindRootComponent(TObject& Root, std::string_view Name);
void CheckOwnClassInfo(const TMetaClass& Info, const std::type_info& Type, std::string_view Use);

// Only the std::function specialisation has a body, so Event on a property of any other type does
// not compile. For std::function<void(TObject*)>, Type is void(TObject*).
template <typename T>
struct EventSignature;
template <typename S>
struct EventSignature<std::function<S>> {
  using Type = S;
};

// Met by a class with a const Word() and a static FromWord(). FromBits and ToBits branch on it; a
// plain unsigned word does not meet it and is cast instead.
template <typename S>
concept WordSet = requires(const S& Set, std::uint16_t Word) {
  { Set.Word() } -> std::convertible_to<std::uint16_t>;
  { S::FromWord(Word) } -> std::same_as<S>;
};

// Decay turns a getter's const std::string& into std::string, giving a plain value type to hold
// and compare. The getter is tried on a const C because Store receives a const instance.
template <typename G, typename C>
using GetterResult = std::decay_t<std::invoke_result_t<G, const C&>>;

}  // namespace vcl::detail

// Builds the published table of class C, whose parent class is P (P is void only for TObject).
// Each property takes a getter and a setter: member functions or callables taking the instance.
template <typename C, typename P>
class TClassBuilder {
 public:
  // ParentInfo() runs P::ClassInfo() before this table exists, so ancestors are set up before
  // their descendants.
  explicit TClassBuilder(std::string Name)
      : FMeta(std::make_unique<TMetaClass>(std::move(Name), ParentInfo(),
                                           std::type_index(typeid(C)))) {
    // Only a concrete component that can be built from an owner alone gets a factory. For other
    // classes FFactory is left as TMetaClass initialised it, and the branch must be constexpr
    // because new C(Owner) would not compile for them.
    if constexpr (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*> &&
                  !std::is_abstract_v<C>) {
      // The owner frees what it creates: this is the one place the VCL news a component for it.
      FMeta->FFactory = [](TComponent* Owner) -> TComponent* { return new C(Owner); };
    }
  }

  // Any integral type; a description value outside its range is refused. Idents lists names the
  // value may be written as.
  template <typename G, typename S>
  TClassBuilder& Integer(std::string Name, G Getter, S Setter,
                         std::optional<long long> Default = std::nullopt,
                         TIntegerIdents Idents = {}) {
    using V = vcl::detail::GetterResult<G, C>;
    static_assert(std::is_integral_v<V> && !std::is_same_v<V, bool>, "Integer needs an integer");
    // The closures set here and in the other property methods live on in the table after the
    // builder is gone, so they capture copies of Name, Getter, Setter and the like, never Prop or
    // the builder.
    TPropInfo& Prop = Add(Name, tkInteger);
    Prop.Apply = [Name, Setter, Idents](TObject& Instance, const TDescriptionValue& Value,
                                        TObject&) {
      long long Number = 0;
      if (Value.Kind == TDescriptionValue::vaInteger) {
        Number = Value.Integer;
      } else if (!LookUpIdent(Idents, Value, Number)) {
        vcl::detail::ThrowBadValue(Name, "an integer");
      }
      // The range is checked before the cast, for named values as well as numbers: casting 70000
      // to a 16-bit word would silently give 4464.
      if (!InRange<V>(Number)) {
        vcl::detail::ThrowBadValue(Name, "an integer in range");
      }
      std::invoke(Setter, Self(Instance), static_cast<V>(Number));
    };
    Prop.Store = [Getter, Default,
                  Idents](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const long long Number = static_cast<long long>(std::invoke(Getter, Self(Instance)));
      // A value left out here comes back as whatever the constructor sets, so Default should match
      // the constructor for a faithful round trip. With Default 100 and a constructor value of 0,
      // a stored 100 is omitted and reads back as 0.
      if (Default && *Default == Number) {
        return std::nullopt;
      }
      TDescriptionValue Value;
      Value.Integer = Number;
      // The first name with this value wins, so when two names share a value, the later one is
      // accepted on reading but never written.
      for (const auto& [IdentName, IdentValue] : Idents) {
        if (IdentValue == Number) {
          Value.Kind = TDescriptionValue::vaIdent;
          Value.Text = IdentName;
          break;
        }
      }
      return Value;
    };
    return *this;
  }

  // Written as True or False.
  template <typename G, typename S>
  TClassBuilder& Boolean(std::string Name, G Getter, S Setter,
                         std::optional<bool> Default = std::nullopt) {
    TPropInfo& Prop = Add(Name, tkEnumeration);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject&) {
      // Only identifiers count: the integer 1, or a string holding True, falls through to the
      // error.
      if (Value.Kind == TDescriptionValue::vaIdent && vcl::detail::SameName(Value.Text, "True")) {
        std::invoke(Setter, Self(Instance), true);
      } else if (Value.Kind == TDescriptionValue::vaIdent &&
                 vcl::detail::SameName(Value.Text, "False")) {
        std::invoke(Setter, Self(Instance), false);
      } else {
        vcl::detail::ThrowBadValue(Name, "True or False");
      }
    };
    Prop.Store = [Getter, Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const bool Flag = std::invoke(Getter, Self(Instance));
      if (Default && *Default == Flag) {
        return std::nullopt;
      }
      return Ident(Flag ? "True" : "False");
    };
    return *this;
  }

  // An enumeration, written by member name (tbr2400). Names holds every member in ordinal order.
  template <typename G, typename S>
  TClassBuilder& Enumeration(
      std::string Name, G Getter, S Setter, TEnumNames Names,
      std::optional<vcl::detail::GetterResult<G, C>> Default = std::nullopt) {
    using E = vcl::detail::GetterResult<G, C>;
    static_assert(std::is_enum_v<E>, "Enumeration needs an enum");
    TPropInfo& Prop = Add(Name, tkEnumeration);
    Prop.Apply = [Name, Setter, Names](TObject& Instance, const TDescriptionValue& Value,
                                       TObject&) {
      // A value that is not an identifier takes the same -1 path as an unknown name. With Names
      // {ftLow, ftMid, ftHigh}, ftHigh gives 2, which is cast straight to E, so the enum must
      // start at 0 and have no gaps.
      const int Ordinal =
          Value.Kind == TDescriptionValue::vaIdent ? OrdinalOf(Names, Value.Text) : -1;
      if (Ordinal < 0) {
        vcl::detail::ThrowBadValue(Name, "a member of its enumeration");
      }
      std::invoke(Setter, Self(Instance), static_cast<E>(Ordinal));
    };
    Prop.Store = [Name, Getter, Names,
                  Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const E Member = std::invoke(Getter, Self(Instance));
      if (Default && *Default == Member) {
        return std::nullopt;
      }
      // The conversion to an unsigned type turns a negative member into a huge number, so the
      // single comparison below catches both ends before Names is indexed. Writing such a value
      // raises an error instead of dropping it.
      const auto Ordinal = static_cast<std::size_t>(Member);
      if (Ordinal >= Names.size()) {
        vcl::detail::ThrowBadValue(Name, "a member of its enumeration (writing)");
      }
      return Ident(Names[Ordinal]);
    };
    return *this;
  }

  // A set of up to 16 members, written [a, b]: TSet<E>, any type with FromWord(WORD) and Word(),
  // or a plain unsigned word in which bit i is the member with ordinal i.
  template <typename G, typename S>
  TClassBuilder& Set(std::string Name, G Getter, S Setter, TEnumNames Names,
                     std::optional<vcl::detail::GetterResult<G, C>> Default = std::nullopt) {
    using V = vcl::detail::GetterResult<G, C>;
    static_assert(vcl::detail::WordSet<V> || std::is_unsigned_v<V>, "Set needs a set type");
    TPropInfo& Prop = Add(Name, tkSet);
    Prop.Apply = [Name, Setter, Names](TObject& Instance, const TDescriptionValue& Value,
                                       TObject&) {
      if (Value.Kind != TDescriptionValue::vaSet) {
        vcl::detail::ThrowBadValue(Name, "a set");
      }
      // Each member sets the bit of its position in Names: the first and third names give 1 | 4 =
      // 5. A repeated member changes nothing, and an empty set gives 0, which still reaches the
      // setter and clears the property.
      std::uint32_t Bits = 0;
      for (const std::string& Member : Value.Items) {
        const int Ordinal = OrdinalOf(Names, Member);
        if (Ordinal < 0 || Ordinal >= 16) {
          vcl::detail::ThrowBadValue(Name, "a set of its members");
        }
        Bits |= 1u << Ordinal;
      }
      std::invoke(Setter, Self(Instance), FromBits<V>(static_cast<std::uint16_t>(Bits)));
    };
    Prop.Store = [Getter, Names,
                  Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const std::uint16_t Bits = ToBits(std::invoke(Getter, Self(Instance)));
      // Comparing as bits means V needs no operator== of its own.
      if (Default && ToBits(*Default) == Bits) {
        return std::nullopt;
      }
      TDescriptionValue Value;
      Value.Kind = TDescriptionValue::vaSet;
      // Members come out in Names order, whatever order they were read in. A set bit that has no
      // name is not written.
      for (std::size_t Ordinal = 0; Ordinal < Names.size() && Ordinal < 16; ++Ordinal) {
        if ((Bits & (1u << Ordinal)) != 0) {
          Value.Items.push_back(Names[Ordinal]);
        }
      }
      return Value;
    };
    return *this;
  }

  // An 8-bit string (bytes kept as they are). Without a default it is written when not empty.
  template <typename G, typename S>
  TClassBuilder& String(std::string Name, G Getter, S Setter,
                        std::optional<std::string> Default = std::nullopt) {
    TPropInfo& Prop = Add(Name, tkString);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject&) {
      if (Value.Kind != TDescriptionValue::vaString) {
        vcl::detail::ThrowBadValue(Name, "a string");
      }
      std::invoke(Setter, Self(Instance), Value.Text);
    };
    Prop.Store = [Getter, Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      std::string Text = std::invoke(Getter, Self(Instance));
      // With a default, an empty text that differs from it must be written as an empty string;
      // otherwise reading back would leave the constructor's value in place.
      if (Default ? *Default == Text : Text.empty()) {
        return std::nullopt;
      }
      TDescriptionValue Value;
      Value.Kind = TDescriptionValue::vaString;
      Value.Text = std::move(Text);
      return Value;
    };
    return *this;
  }

  // A list of strings (TStrings' "Strings"), written ( 'one' 'two' ); left out when empty.
  template <typename G, typename S>
  TClassBuilder& StringList(std::string Name, G Getter, S Setter) {
    TPropInfo& Prop = Add(Name, tkStringList);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject&) {
      if (Value.Kind != TDescriptionValue::vaList) {
        vcl::detail::ThrowBadValue(Name, "a list of strings");
      }
      std::invoke(Setter, Self(Instance), Value.Items);
    };
    Prop.Store = [Getter](const TObject& Instance) -> std::optional<TDescriptionValue> {
      TDescriptionValue Value;
      Value.Kind = TDescriptionValue::vaList;
      // Any range whose items convert to std::string will do, returned by value or by reference; a
      // temporary range lives until the loop ends.
      for (const auto& Item : std::invoke(Getter, Self(Instance))) {
        Value.Items.push_back(Item);
      }
      if (Value.Items.empty()) {
        return std::nullopt;
      }
      return Value;
    };
    return *this;
  }

  // An event property of type std::function<Signature>: the description names a published
  // method of the root (OnTimer = Timer1Timer), whose signature must be Signature exactly.
  template <typename G, typename S>
  TClassBuilder& Event(std::string Name, G Getter, S Setter) {
    using F = vcl::detail::GetterResult<G, C>;
    using Signature = typename vcl::detail::EventSignature<F>::Type;
    TPropInfo& Prop = Add(Name, tkMethod);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject& Root) {
      if (Value.Kind != TDescriptionValue::vaIdent) {
        vcl::detail::ThrowBadValue(Name, "a method name");
      }
      std::any Bound = vcl::detail::BindMethod(Root, Value.Text);
      // any_cast matches the exact type and gives null otherwise. Method stores a std::function of
      // the method's own signature, so a method taking int does not fit an event taking WORD, even
      // though the call itself would convert.
      const F* Handler = std::any_cast<F>(&Bound);
      if (Handler == nullptr) {
        vcl::detail::ThrowBadValue(Name, "a method whose parameters match the event");
      }
      std::invoke(Setter, Self(Instance), *Handler);
    };
    Prop.Store = [Getter](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const F Handler = std::invoke(Getter, Self(Instance));
      // Only a handler made by Method holds a TBoundMethod, which carries the published name. An
      // empty event, or one assigned a plain lambda in code, has no name to write and is left out.
      // Bound points into the local copy Handler, so the name must be copied before returning.
      const auto* Bound = Handler.template target<TBoundMethod<Signature>>();
      if (Bound == nullptr) {
        return std::nullopt;
      }
      return Ident(Bound->Name);
    };
    return *this;
  }

  // A reference to another component of the root (ActiveControl = Memo1); applied once the
  // whole description has been read, so it may name a component that comes later.
  template <typename G, typename S>
  TClassBuilder& Component(std::string Name, G Getter, S Setter) {
    using R = std::remove_pointer_t<vcl::detail::GetterResult<G, C>>;
    TPropInfo& Prop = Add(Name, tkComponent);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject& Root) {
      if (Value.Kind != TDescriptionValue::vaIdent) {
        vcl::detail::ThrowBadValue(Name, "a component name");
      }
      // The cast yields null both for a missing component and for one of the wrong class, so the
      // two share one error.
      auto* Target = dynamic_cast<R*>(vcl::detail::FindRootComponent(Root, Value.Text));
      if (Target == nullptr) {
        vcl::detail::ThrowBadValue(Name, "the name of a component of a fitting class");
      }
      std::invoke(Setter, Self(Instance), Target);
    };
    Prop.Store = [Getter](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const R* Target = std::invoke(Getter, Self(Instance));
      // A target without a name could not be found again on reading, so the reference is omitted
      // just like a null one.
      if (Target == nullptr || Target->Name().empty()) {
        return std::nullopt;
      }
      return Ident(Target->Name());
    };
    return *this;
  }

  // A sub-object with properties of its own (Font), written as "Font.Height = -11". Getter
  // returns a reference to it; the writer does not change it.
  template <typename G>
  TClassBuilder& Object(std::string Name, G Getter) {
    using R = std::remove_reference_t<std::invoke_result_t<G, C&>>;
    TPropInfo& Prop = Add(Name, tkClass);
    // The getter is called on a non-const C, unlike those of the other properties, so an accessor
    // returning a mutable reference works. This property gets no Apply or Store; access goes
    // through SubObject, with SubClass as the table for what it returns.
    Prop.SubObject = [Getter](TObject& Instance) -> TObject& {
      return std::invoke(Getter, static_cast<C&>(Instance));
    };
    Prop.SubClass = &R::ClassInfo();
    // R::ClassInfo() also compiles when R merely inherits it, and then returns the base class's
    // table; hence the table is checked against typeid(R).
    vcl::detail::CheckOwnClassInfo(*Prop.SubClass, typeid(R), Name);
    return *this;
  }

  // Marks the property added last as never written (still read), as Delphi's "stored False".
  TClassBuilder& NotStored() {
    // Acts on the last entry of FProperties, so a property must have been added before this call.
    // Field and Method calls in between do not matter, since they fill other lists. NotStored and
    // StoredWhen set the same predicate, so the later call wins.
    FMeta->FProperties.back().IsStored = [](const TObject&) { return false; };
    return *this;
  }
  // Writes the property added last only when Predicate holds for the instance.
  template <typename F>
  TClassBuilder& StoredWhen(F Predicate) {
    FMeta->FProperties.back().IsStored = [Predicate](const TObject& Instance) {
      return static_cast<bool>(std::invoke(Predicate, Self(Instance)));
    };
    return *this;
  }

  // A published field of a form: the reader stores the component of this name into it.
  template <typename F>
  TClassBuilder& Field(std::string Name, F* C::*Member) {
    // Runs F's registration while C's is still in progress. Where ClassInfo keeps its table in a
    // function-local static, F's registration must not lead back to C's, or that static's
    // initialisation would be re-entered.
    const TMetaClass& FieldClass = F::ClassInfo();
    vcl::detail::CheckOwnClassInfo(FieldClass, typeid(F), Name);
    FMeta->FFields.push_back(
        TFieldInfo{std::move(Name), [Member](TObject& Root, TComponent* Value) {
                     // A null component or one of another class returns false and leaves the field
                     // as it was, so the caller can tell that nothing was stored.
                     auto* Typed = dynamic_cast<F*>(Value);
                     if (Typed == nullptr) {
                       return false;
                     }
                     static_cast<C&>(Root).*Member = Typed;
                     return true;
                   }});
    return *this;
  }

  // A published method that events in a description may name.
  template <typename R, typename... A>
  TClassBuilder& Method(std::string Name, R (C::*Member)(A...)) {
    // The pointer type accepts only non-const member functions, and an overloaded name needs a
    // cast to pick one. The method is bound later, once for each root passed in.
    FMeta->FMethods.push_back(TMethodInfo{
        Name, [Name, Member](TObject& Root) -> std::any {
          C* Object = &static_cast<C&>(Root);
          // The bound call keeps a raw pointer to the root, so the root must outlive every event
          // that holds it. Name travels along so that Event's Store can write it back.
          TBoundMethod<R(A...)> Bound{Name, Object, [Object, Member](A... Args) -> R {
                                        return (Object->*Member)(std::forward<A>(Args)...);
                                      }};
          // The wrapping fixes the type inside the std::any to std::function<R(A...)>, the one
          // Event's any_cast asks for; returning Bound itself would never match.
          return std::function<R(A...)>(std::move(Bound));
        }});
    return *this;
  }

  // The form description this class loads (see vcl/FormDescription.h).
  TClassBuilder& Description(std::string Name) {
    FMeta->FDescription = std::move(Name);
    return *this;
  }

  // Gives up the table, so it must be the last call in the chain: every other method works through
  // FMeta.
  const TMetaClass& Register() { return RegisterMetaClass(std::move(FMeta)); }

 private:
  // Ends the climb through the ancestors: with P void there is no parent table and the result is
  // null.
  static const TMetaClass* ParentInfo() {
    if constexpr (std::is_void_v<P>) {
      return nullptr;
    } else {
      static_assert(std::is_base_of_v<P, C>, "the parent must be a base class");
      return &P::ClassInfo();
    }
  }
  // An unchecked downcast: the caller must pair a table's closures only with instances of C or of
  // a class derived from it.
  static C& Self(TObject& Instance) { return static_cast<C&>(Instance); }
  static const C& Self(const TObject& Instance) { return static_cast<const C&>(Instance); }

  // Gives the position of the first matching name, or -1 when there is none; callers must test for
  // that before casting or shifting.
  static int OrdinalOf(const TEnumNames& Names, std::string_view Name) {
    for (std::size_t I = 0; I < Names.size(); ++I) {
      if (vcl::detail::SameName(Names[I], Name)) {
        return static_cast<int>(I);
      }
    }
    return -1;
  }
  // Number is written only on success; a value of another kind, or an unknown name, returns false
  // and leaves it alone.
  static bool LookUpIdent(const TIntegerIdents& Idents, const TDescriptionValue& Value,
                          long long& Number) {
    if (Value.Kind != TDescriptionValue::vaIdent) {
      return false;
    }
    for (const auto& [Name, IdentValue] : Idents) {
      if (vcl::detail::SameName(Name, Value.Text)) {
        Number = IdentValue;
        return true;
      }
    }
    return false;
  }
  static TDescriptionValue Ident(std::string Name) {
    TDescriptionValue Value;
    Value.Kind = TDescriptionValue::vaIdent;
    Value.Text = std::move(Name);
    return Value;
  }
  // Tests against V's own limits: a 16-bit unsigned V takes 0 to 65535 and refuses -1 and 65536.
  template <typename V>
  static bool InRange(long long Number) {
    if constexpr (std::is_unsigned_v<V>) {
      // The sign test must come first: converted to unsigned, -1 becomes the largest value and
      // would pass for a 64-bit V.
      return Number >= 0 &&
             static_cast<unsigned long long>(Number) <= std::numeric_limits<V>::max();
    } else {
      return Number >= static_cast<long long>(std::numeric_limits<V>::min()) &&
             Number <= static_cast<long long>(std::numeric_limits<V>::max());
    }
  }
  // Inverse of ToBits for the bits V can hold; a plain 8-bit V keeps only ordinals 0 to 7.
  template <typename V>
  static V FromBits(std::uint16_t Bits) {
    if constexpr (vcl::detail::WordSet<V>) {
      return V::FromWord(Bits);
    } else {
      return static_cast<V>(Bits);
    }
  }
  template <typename V>
  static std::uint16_t ToBits(const V& Value) {
    if constexpr (vcl::detail::WordSet<V>) {
      return static_cast<std::uint16_t>(Value.Word());
    } else {
      return static_cast<std::uint16_t>(Value);
    }
  }

  // The returned reference is meant for filling in the new entry at once; callers do not keep it
  // past their own return, as a later Add may move the entries.
  TPropInfo& Add(const std::string& Name, TTypeKind Kind) {
    TPropInfo& Prop = FMeta->FProperties.emplace_back();
    Prop.Name = Name;
    Prop.Kind = Kind;
    return Prop;
  }

  std::unique_ptr<TMetaClass> FMeta;
};
