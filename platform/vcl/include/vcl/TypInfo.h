// Published properties, fields and methods: what a class tells the form-description reader and
// writer (vcl/FormDescription.h) about itself.
//
// Every class that appears in a form description declares a static ClassInfo() and builds its
// table once, in its .cpp, with TClassBuilder. The table names the class, its parent, and in
// declared order its published properties with their *table defaults*. The defaults decide only
// what the writer leaves out (a value equal to its default is not written); the reader applies
// only what a description holds, so a property it leaves out keeps the constructor's value.
// A property given no default (std::nullopt) is always written, except strings (written when not
// empty), events (written when bound to a published method) and component references (written
// when set).
//
// A class outside the VCL publishes its own enumerations, sets, integers, strings and events the
// same way. For example, a component with an enumeration, a set and an event:
//
//   // Widget.h
//   enum TShape { tsSquare, tsRound };
//   enum TEdge { teTop, teBottom };
//   using TEdges = TSet<TEdge>;              // or any type with FromWord(WORD) and Word()
//   using TTouchEvent = std::function<void(void* Where, WORD Count)>;
//   class TWidget : public TComponent {
//    public:
//     explicit TWidget(TComponent* AOwner);
//     static const TMetaClass& ClassInfo();
//     TShape Shape() const;  void SetShape(TShape);
//     TEdges Edges() const;  void SetEdges(TEdges);
//     WORD Size() const;     void SetSize(WORD);
//     const std::string& Label() const;  void SetLabel(std::string);
//     TTouchEvent OnTouch() const;  void SetOnTouch(TTouchEvent);
//   };
//
//   // Widget.cpp
//   const TMetaClass& TWidget::ClassInfo() {
//     static const TMetaClass& Info =
//         TClassBuilder<TWidget, TComponent>("TWidget")
//             .Enumeration("Shape", &TWidget::Shape, &TWidget::SetShape,
//                          {"tsSquare", "tsRound"}, tsSquare)
//             .Set("Edges", &TWidget::Edges, &TWidget::SetEdges, {"teTop", "teBottom"},
//                  TEdges{teTop})
//             .Integer("Size", &TWidget::Size, &TWidget::SetSize, 100)
//             .String("Label", &TWidget::Label, &TWidget::SetLabel)
//             .Event("OnTouch", &TWidget::OnTouch, &TWidget::SetOnTouch)
//             .Register();
//     return Info;
//   }
//
// A form publishes its fields (filled by name with the components the reader creates) and the
// methods its events name; the reader binds `OnTouch = Widget1Touch` to the form's published
// method Widget1Touch, whose parameters must be exactly those of the event type:
//
//   class TForm1 : public TForm {
//    public:
//     explicit TForm1(TComponent* AOwner);
//     static const TMetaClass& ClassInfo();
//     TWidget* Widget1 = nullptr;
//     void Widget1Touch(void* Where, WORD Count);
//     void FormCreate(TObject* Sender);
//   };
//   const TMetaClass& TForm1::ClassInfo() {
//     static const TMetaClass& Info = TClassBuilder<TForm1, TForm>("TForm1")
//                                         .Field("Widget1", &TForm1::Widget1)
//                                         .Method("Widget1Touch", &TForm1::Widget1Touch)
//                                         .Method("FormCreate", &TForm1::FormCreate)
//                                         .Description("Main.dfm")
//                                         .Register();
//     return Info;
//   }
//
// A class is registered (known by name to the reader, and by type to the writer) once its
// ClassInfo() has run. Publishing a field registers the field's class; RegisterClass<T>()
// registers a class that no field names; VCL classes call their ClassInfo() in their
// constructors, and a class outside the VCL may do the same (TWidget(...) { ClassInfo(); }) so
// that an instance made in code can be written. Tables are built once, safely from any thread.
#pragma once

#include <vcl/TComponent.h>
#include <vcl/TObject.h>

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

enum TTypeKind {
  tkInteger,
  tkEnumeration,
  tkSet,
  tkString,
  tkStringList,
  tkMethod,
  tkClass,
  tkComponent
};

// A property value as a form description spells it: 42, -11, $FF, tbr2400, True, 'text'#13#10,
// [tfcCtsFlow, tfcDsrFlow], ( 'line one' 'line two' ).
struct TDescriptionValue {
  enum TKind { vaInteger, vaIdent, vaString, vaSet, vaList };
  TKind Kind = vaInteger;
  long long Integer = 0;
  std::string Text;                // the identifier or the string
  std::vector<std::string> Items;  // set members or list strings
};

// Names of an enumeration's members, in ordinal order.
using TEnumNames = std::vector<std::string>;
// Identifiers an integer property may be written as (Color = clBtnFace), with their values.
using TIntegerIdents = std::vector<std::pair<std::string, long long>>;

// The handler an event property holds after the reader bound it to a published method: it keeps
// the method's name, so that the writer can write the binding back. Any other handler (a lambda
// assigned in code) works the same but is not written.
template <typename Signature>
struct TBoundMethod;
template <typename R, typename... A>
struct TBoundMethod<R(A...)> {
  std::string Name;
  TObject* Data = nullptr;
  std::function<R(A...)> Code;
  R operator()(A... Args) const { return Code(std::forward<A>(Args)...); }
};

class TMetaClass;

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkInteger;
  // Applies a value read from a description; throws EReadError with a message (no line) when
  // the value does not fit. Root is the object the description describes: events name its
  // published methods and component references its components.
  std::function<void(TObject& Instance, const TDescriptionValue& Value, TObject& Root)> Apply;
  // The value the writer writes, or nullopt when it is left out (equal to its default, or not
  // stored at all).
  std::function<std::optional<TDescriptionValue>(const TObject& Instance)> Store;
  // When set and false for an instance, the property is not written at all (Delphi's "stored"
  // clause: a control's Font is written only when it does not follow its parent's).
  std::function<bool(const TObject& Instance)> IsStored;
  // tkClass only: the sub-object (Font, Lines) whose own properties are written as
  // "Font.Height", and its class.
  std::function<TObject&(TObject& Instance)> SubObject;
  const TMetaClass* SubClass = nullptr;
};

struct TMethodInfo {
  std::string Name;
  // A handler bound to Root: std::any holding the std::function of the method's own signature.
  std::function<std::any(TObject& Root)> Bind;
};

struct TFieldInfo {
  std::string Name;
  // Stores the component into Root's field; false when it is not of the field's class.
  std::function<bool(TObject& Root, TComponent* Value)> Assign;
};

class TMetaClass {
 public:
  TMetaClass(std::string Name, const TMetaClass* Parent, std::type_index Type);

  const std::string& ClassName() const { return FName; }
  const TMetaClass* ClassParent() const { return FParent; }
  std::type_index Type() const { return FType; }
  bool InheritsFrom(const TMetaClass& Other) const;

  // Searches this class, then its ancestors.
  const TPropInfo* FindProperty(std::string_view Name) const;
  const TMethodInfo* FindMethod(std::string_view Name) const;
  const TFieldInfo* FindField(std::string_view Name) const;
  // Every published property, the ancestors' first, each class's in declared order. A class that
  // publishes a property of an ancestor's name redeclares it: its entry takes the ancestor's
  // place.
  std::vector<const TPropInfo*> Properties() const;

  // Creates an instance owned by Owner; throws EReadError for a class that cannot be created
  // from a description (no constructor taking the owner, or not a component).
  bool CanCreate() const { return static_cast<bool>(FFactory); }
  TComponent* Create(TComponent* Owner) const;

  // Name of the form description this class is loaded from (see vcl/FormDescription.h); empty
  // for a class that has none, also when only an ancestor has one.
  const std::string& DescriptionName() const { return FDescription; }

 private:
  template <typename C, typename P>
  friend class TClassBuilder;

  std::string FName;
  const TMetaClass* FParent;
  std::type_index FType;
  std::vector<TPropInfo> FProperties;
  std::vector<TMethodInfo> FMethods;
  std::vector<TFieldInfo> FFields;
  std::function<TComponent*(TComponent* Owner)> FFactory;
  std::string FDescription;
};

// The class registry. FindClass returns null for a name no class registered.
const TMetaClass* FindClass(std::string_view Name);
// The table registered for exactly this C++ type (typeid(*Object)), or null.
const TMetaClass* FindClassOf(const std::type_info& Type);
// Takes ownership of a finished table; fails (std::logic_error) on a second class of the same name
// or type.
const TMetaClass& RegisterMetaClass(std::unique_ptr<TMetaClass> Meta);

// Registers T (and its ancestors) so that a description can name it.
template <typename T>
const TMetaClass& RegisterClass() {
  return T::ClassInfo();
}

namespace vcl_detail {

[[noreturn]] void ThrowBadValue(std::string_view Property, std::string_view Expected);
std::any BindMethod(TObject& Root, std::string_view Name);
TComponent* FindRootComponent(TObject& Root, std::string_view Name);
void CheckOwnClassInfo(const TMetaClass& Info, const std::type_info& Type, std::string_view Use);

template <typename T>
struct EventSignature;
template <typename S>
struct EventSignature<std::function<S>> {
  using Type = S;
};

template <typename S>
concept WordSet = requires(const S& Set, std::uint16_t Word) {
  { Set.Word() } -> std::convertible_to<std::uint16_t>;
  { S::FromWord(Word) } -> std::same_as<S>;
};

template <typename G, typename C>
using GetterResult = std::decay_t<std::invoke_result_t<G, const C&>>;

}  // namespace vcl_detail

// Builds the published table of class C, whose parent class is P (P is void only for TObject).
// Each property takes a getter and a setter: member functions or callables taking the instance.
template <typename C, typename P>
class TClassBuilder {
 public:
  explicit TClassBuilder(std::string Name)
      : FMeta(std::make_unique<TMetaClass>(std::move(Name), ParentInfo(),
                                           std::type_index(typeid(C)))) {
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
    using V = vcl_detail::GetterResult<G, C>;
    static_assert(std::is_integral_v<V> && !std::is_same_v<V, bool>, "Integer needs an integer");
    TPropInfo& Prop = Add(Name, tkInteger);
    Prop.Apply = [Name, Setter, Idents](TObject& Instance, const TDescriptionValue& Value,
                                        TObject&) {
      long long Number = 0;
      if (Value.Kind == TDescriptionValue::vaInteger) {
        Number = Value.Integer;
      } else if (!LookUpIdent(Idents, Value, Number)) {
        vcl_detail::ThrowBadValue(Name, "an integer");
      }
      if (!InRange<V>(Number)) {
        vcl_detail::ThrowBadValue(Name, "an integer in range");
      }
      std::invoke(Setter, Self(Instance), static_cast<V>(Number));
    };
    Prop.Store = [Getter, Default,
                  Idents](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const long long Number = static_cast<long long>(std::invoke(Getter, Self(Instance)));
      if (Default && *Default == Number) {
        return std::nullopt;
      }
      TDescriptionValue Value;
      Value.Integer = Number;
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
      if (Value.Kind == TDescriptionValue::vaIdent && EqualNames(Value.Text, "True")) {
        std::invoke(Setter, Self(Instance), true);
      } else if (Value.Kind == TDescriptionValue::vaIdent && EqualNames(Value.Text, "False")) {
        std::invoke(Setter, Self(Instance), false);
      } else {
        vcl_detail::ThrowBadValue(Name, "True or False");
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
  TClassBuilder& Enumeration(std::string Name, G Getter, S Setter, TEnumNames Names,
                             std::optional<vcl_detail::GetterResult<G, C>> Default = std::nullopt) {
    using E = vcl_detail::GetterResult<G, C>;
    static_assert(std::is_enum_v<E>, "Enumeration needs an enum");
    TPropInfo& Prop = Add(Name, tkEnumeration);
    Prop.Apply = [Name, Setter, Names](TObject& Instance, const TDescriptionValue& Value,
                                       TObject&) {
      const int Ordinal =
          Value.Kind == TDescriptionValue::vaIdent ? OrdinalOf(Names, Value.Text) : -1;
      if (Ordinal < 0) {
        vcl_detail::ThrowBadValue(Name, "a member of its enumeration");
      }
      std::invoke(Setter, Self(Instance), static_cast<E>(Ordinal));
    };
    Prop.Store = [Name, Getter, Names,
                  Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const E Member = std::invoke(Getter, Self(Instance));
      if (Default && *Default == Member) {
        return std::nullopt;
      }
      const auto Ordinal = static_cast<std::size_t>(Member);
      if (Ordinal >= Names.size()) {
        vcl_detail::ThrowBadValue(Name, "a member of its enumeration (writing)");
      }
      return Ident(Names[Ordinal]);
    };
    return *this;
  }

  // A set of up to 16 members, written [a, b]: TSet<E>, any type with FromWord(WORD) and Word(),
  // or a plain unsigned word in which bit i is the member with ordinal i.
  template <typename G, typename S>
  TClassBuilder& Set(std::string Name, G Getter, S Setter, TEnumNames Names,
                     std::optional<vcl_detail::GetterResult<G, C>> Default = std::nullopt) {
    using V = vcl_detail::GetterResult<G, C>;
    static_assert(vcl_detail::WordSet<V> || std::is_unsigned_v<V>, "Set needs a set type");
    TPropInfo& Prop = Add(Name, tkSet);
    Prop.Apply = [Name, Setter, Names](TObject& Instance, const TDescriptionValue& Value,
                                       TObject&) {
      if (Value.Kind != TDescriptionValue::vaSet) {
        vcl_detail::ThrowBadValue(Name, "a set");
      }
      std::uint32_t Bits = 0;
      for (const std::string& Member : Value.Items) {
        const int Ordinal = OrdinalOf(Names, Member);
        if (Ordinal < 0 || Ordinal >= 16) {
          vcl_detail::ThrowBadValue(Name, "a set of its members");
        }
        Bits |= 1u << Ordinal;
      }
      std::invoke(Setter, Self(Instance), FromBits<V>(static_cast<std::uint16_t>(Bits)));
    };
    Prop.Store = [Getter, Names,
                  Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const std::uint16_t Bits = ToBits(std::invoke(Getter, Self(Instance)));
      if (Default && ToBits(*Default) == Bits) {
        return std::nullopt;
      }
      TDescriptionValue Value;
      Value.Kind = TDescriptionValue::vaSet;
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
        vcl_detail::ThrowBadValue(Name, "a string");
      }
      std::invoke(Setter, Self(Instance), Value.Text);
    };
    Prop.Store = [Getter, Default](const TObject& Instance) -> std::optional<TDescriptionValue> {
      std::string Text = std::invoke(Getter, Self(Instance));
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
        vcl_detail::ThrowBadValue(Name, "a list of strings");
      }
      std::invoke(Setter, Self(Instance), Value.Items);
    };
    Prop.Store = [Getter](const TObject& Instance) -> std::optional<TDescriptionValue> {
      TDescriptionValue Value;
      Value.Kind = TDescriptionValue::vaList;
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
    using F = vcl_detail::GetterResult<G, C>;
    using Signature = typename vcl_detail::EventSignature<F>::Type;
    TPropInfo& Prop = Add(Name, tkMethod);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject& Root) {
      if (Value.Kind != TDescriptionValue::vaIdent) {
        vcl_detail::ThrowBadValue(Name, "a method name");
      }
      std::any Bound = vcl_detail::BindMethod(Root, Value.Text);
      const F* Handler = std::any_cast<F>(&Bound);
      if (Handler == nullptr) {
        vcl_detail::ThrowBadValue(Name, "a method whose parameters match the event");
      }
      std::invoke(Setter, Self(Instance), *Handler);
    };
    Prop.Store = [Getter](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const F Handler = std::invoke(Getter, Self(Instance));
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
    using R = std::remove_pointer_t<vcl_detail::GetterResult<G, C>>;
    TPropInfo& Prop = Add(Name, tkComponent);
    Prop.Apply = [Name, Setter](TObject& Instance, const TDescriptionValue& Value, TObject& Root) {
      if (Value.Kind != TDescriptionValue::vaIdent) {
        vcl_detail::ThrowBadValue(Name, "a component name");
      }
      auto* Target = dynamic_cast<R*>(vcl_detail::FindRootComponent(Root, Value.Text));
      if (Target == nullptr) {
        vcl_detail::ThrowBadValue(Name, "the name of a component of a fitting class");
      }
      std::invoke(Setter, Self(Instance), Target);
    };
    Prop.Store = [Getter](const TObject& Instance) -> std::optional<TDescriptionValue> {
      const R* Target = std::invoke(Getter, Self(Instance));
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
    Prop.SubObject = [Getter](TObject& Instance) -> TObject& {
      return std::invoke(Getter, static_cast<C&>(Instance));
    };
    Prop.SubClass = &R::ClassInfo();
    vcl_detail::CheckOwnClassInfo(*Prop.SubClass, typeid(R), Name);
    return *this;
  }

  // Marks the property added last as never written (still read), as Delphi's "stored False".
  TClassBuilder& NotStored() {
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
    const TMetaClass& FieldClass = F::ClassInfo();
    vcl_detail::CheckOwnClassInfo(FieldClass, typeid(F), Name);
    FMeta->FFields.push_back(
        TFieldInfo{std::move(Name), [Member](TObject& Root, TComponent* Value) {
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
    FMeta->FMethods.push_back(TMethodInfo{
        Name, [Name, Member](TObject& Root) -> std::any {
          C* Object = &static_cast<C&>(Root);
          TBoundMethod<R(A...)> Bound{Name, Object, [Object, Member](A... Args) -> R {
                                        return (Object->*Member)(std::forward<A>(Args)...);
                                      }};
          return std::function<R(A...)>(std::move(Bound));
        }});
    return *this;
  }

  // The form description this class loads (see vcl/FormDescription.h).
  TClassBuilder& Description(std::string Name) {
    FMeta->FDescription = std::move(Name);
    return *this;
  }

  const TMetaClass& Register() { return RegisterMetaClass(std::move(FMeta)); }

 private:
  static const TMetaClass* ParentInfo() {
    if constexpr (std::is_void_v<P>) {
      return nullptr;
    } else {
      static_assert(std::is_base_of_v<P, C>, "the parent must be a base class");
      return &P::ClassInfo();
    }
  }
  static C& Self(TObject& Instance) { return static_cast<C&>(Instance); }
  static const C& Self(const TObject& Instance) { return static_cast<const C&>(Instance); }

  static bool EqualNames(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) {
      return false;
    }
    for (std::size_t I = 0; I < A.size(); ++I) {
      if (Lower(A[I]) != Lower(B[I])) {
        return false;
      }
    }
    return true;
  }
  static char Lower(char Ch) {
    return (Ch >= 'A' && Ch <= 'Z') ? static_cast<char>(Ch - 'A' + 'a') : Ch;
  }
  static int OrdinalOf(const TEnumNames& Names, std::string_view Name) {
    for (std::size_t I = 0; I < Names.size(); ++I) {
      if (EqualNames(Names[I], Name)) {
        return static_cast<int>(I);
      }
    }
    return -1;
  }
  static bool LookUpIdent(const TIntegerIdents& Idents, const TDescriptionValue& Value,
                          long long& Number) {
    if (Value.Kind != TDescriptionValue::vaIdent) {
      return false;
    }
    for (const auto& [Name, IdentValue] : Idents) {
      if (EqualNames(Name, Value.Text)) {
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
  template <typename V>
  static bool InRange(long long Number) {
    if constexpr (std::is_unsigned_v<V>) {
      return Number >= 0 &&
             static_cast<unsigned long long>(Number) <= std::numeric_limits<V>::max();
    } else {
      return Number >= static_cast<long long>(std::numeric_limits<V>::min()) &&
             Number <= static_cast<long long>(std::numeric_limits<V>::max());
    }
  }
  template <typename V>
  static V FromBits(std::uint16_t Bits) {
    if constexpr (vcl_detail::WordSet<V>) {
      return V::FromWord(Bits);
    } else {
      return static_cast<V>(Bits);
    }
  }
  template <typename V>
  static std::uint16_t ToBits(const V& Value) {
    if constexpr (vcl_detail::WordSet<V>) {
      return static_cast<std::uint16_t>(Value.Word());
    } else {
      return static_cast<std::uint16_t>(Value);
    }
  }

  TPropInfo& Add(const std::string& Name, TTypeKind Kind) {
    TPropInfo& Prop = FMeta->FProperties.emplace_back();
    Prop.Name = Name;
    Prop.Kind = Kind;
    return Prop;
  }

  std::unique_ptr<TMetaClass> FMeta;
};
