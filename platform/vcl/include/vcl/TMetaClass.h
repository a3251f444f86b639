// The published table of a class (TMetaClass) and what it holds: property, method and field
// entries, the values descriptions spell, the handler type that remembers a method's name; and
// the class registry. How classes build their tables: vcl/TypInfo.h.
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

namespace vcl::detail {

// Delphi's rule for the names of components, properties, methods, classes and enumeration
// members, wherever they are looked up (the class registry, FindComponent, form descriptions):
// they compare without case (ASCII letters only, whatever the locale).
bool SameName(std::string_view A, std::string_view B);

}  // namespace vcl::detail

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

  // The entry named Name (without case) in the table List of this class, else of its nearest
  // ancestor that has one; null when none has.
  template <typename TInfo>
  const TInfo* FindNamed(std::vector<TInfo> TMetaClass::*List, std::string_view Name) const;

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
