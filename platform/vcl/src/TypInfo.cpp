// The class registry and the out-of-line parts of the published tables.
#include <vcl/TypInfo.h>

#include <vcl/Exception.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// Keeps one process-wide registry of class tables and answers lookups by class name, by C++ type
// and by published member. RegisterMetaClass takes ownership of a table and indexes it by folded
// name and by type; FindClass and FindClassOf read those indexes under the same lock. Member
// lookups then walk from a class up through its parents without the lock. Names compare without
// regard to ASCII case, and the vcl::detail helpers build on these lookups to bind methods and
// find components.
char LowerAscii(char Ch) {
  return (Ch >= 'A' && Ch <= 'Z') ? static_cast<char>(Ch - 'A' + 'a') : Ch;
}

// The registry's key for a name: equal keys for names SameName holds for.
std::string Folded(std::string_view Name) {
  std::string Key(Name);
  for (char& Ch : Key) {
    Ch = LowerAscii(Ch);
  }
  return Key;
}

// Tables live for the whole process: the registry is never destroyed, so a component freed
// during static destruction can still find its class.
struct TRegistry {
  // Guards the three containers below; each function that reads or changes them takes it first.
  std::mutex Lock;
  // Owns the tables. Both indexes hold bare pointers to them, which survive growth of the vector
  // because each table is its own heap object.
  std::vector<std::unique_ptr<TMetaClass>> Classes;
  std::map<std::string, const TMetaClass*> ByName;
  // Hashed, not ordered: mingw-w64's GCC 12 orders the type_info of a class with internal
  // linkage (an anonymous namespace's) by address against others by name, which is no ordering
  // a std::map can search; equality and hashing agree everywhere.
  std::unordered_map<std::type_index, const TMetaClass*> ByType;
};

// Built on first use, so a registration made during another file's static initialisation already
// finds it.
TRegistry& Registry() {
  static auto* Instance = new TRegistry;
  return *Instance;
}

}  // namespace

using vcl::detail::SameName;

TMetaClass::TMetaClass(std::string Name, const TMetaClass* Parent, std::type_index Type)
    : FName(std::move(Name)), FParent(Parent), FType(Type) {}

// A class counts as inheriting from itself. Tables are compared by address, which works because a
// class has just one registered table.
bool TMetaClass::InheritsFrom(const TMetaClass& Other) const {
  for (const TMetaClass* Meta = this; Meta != nullptr; Meta = Meta->FParent) {
    if (Meta == &Other) {
      return true;
    }
  }
  return false;
}

// List selects which of the member vectors to search, so one walk serves properties, methods and
// fields. The nearest class is searched first, so a redeclared member hides its parent's.
template <typename TInfo>
const TInfo* TMetaClass::FindNamed(std::vector<TInfo> TMetaClass::*List,
                                   std::string_view Name) const {
  for (const TMetaClass* Meta = this; Meta != nullptr; Meta = Meta->FParent) {
    for (const TInfo& Info : Meta->*List) {
      if (SameName(Info.Name, Name)) {
        return &Info;
      }
    }
  }
  return nullptr;
}

const TPropInfo* TMetaClass::FindProperty(std::string_view Name) const {
  return FindNamed(&TMetaClass::FProperties, Name);
}

const TMethodInfo* TMetaClass::FindMethod(std::string_view Name) const {
  return FindNamed(&TMetaClass::FMethods, Name);
}

const TFieldInfo* TMetaClass::FindField(std::string_view Name) const {
  return FindNamed(&TMetaClass::FFields, Name);
}

// Inherited properties come first, and a redeclared one keeps its inherited place. A parent with
// Left and Top and a class with Top and Color give Left, the class's own Top, Color.
std::vector<const TPropInfo*> TMetaClass::Properties() const {
  std::vector<const TPropInfo*> Result;
  if (FParent != nullptr) {
    Result = FParent->Properties();
  }
  for (const TPropInfo& Prop : FProperties) {
    bool Redeclared = false;
    // A reference to the slot, so the assignment below replaces the inherited entry in Result.
    for (const TPropInfo*& Inherited : Result) {
      if (SameName(Inherited->Name, Prop.Name)) {
        Inherited = &Prop;
        Redeclared = true;
      }
    }
    if (!Redeclared) {
      Result.push_back(&Prop);
    }
  }
  return Result;
}

TComponent* TMetaClass::Create(TComponent* Owner) const {
  if (!FFactory) {
    throw EReadError("class " + FName + " cannot be created from a description");
  }
  return FFactory(Owner);
}

const TMetaClass* FindClass(std::string_view Name) {
  TRegistry& Reg = Registry();
  std::lock_guard Guard(Reg.Lock);
  auto Found = Reg.ByName.find(Folded(Name));
  return Found == Reg.ByName.end() ? nullptr : Found->second;
}

const TMetaClass* FindClassOf(const std::type_info& Type) {
  TRegistry& Reg = Registry();
  std::lock_guard Guard(Reg.Lock);
  auto Found = Reg.ByType.find(std::type_index(Type));
  return Found == Reg.ByType.end() ? nullptr : Found->second;
}

const TMetaClass& RegisterMetaClass(std::unique_ptr<TMetaClass> Meta) {
  TRegistry& Reg = Registry();
  std::lock_guard Guard(Reg.Lock);
  const std::string Key = Folded(Meta->ClassName());
  // Both keys are checked before anything is inserted, so a refused class leaves the registry as
  // it was.
  if (Reg.ByName.count(Key) != 0 || Reg.ByType.count(Meta->Type()) != 0) {
    throw std::logic_error("class " + Meta->ClassName() + " is registered twice");
  }
  // Taken before the move below empties Meta.
  const TMetaClass* Registered = Meta.get();
  Reg.ByName.emplace(Key, Registered);
  Reg.ByType.emplace(Registered->Type(), Registered);
  Reg.Classes.push_back(std::move(Meta));
  return *Registered;
}

namespace vcl::detail {

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (std::size_t I = 0; I < A.size(); ++I) {
    if (LowerAscii(A[I]) != LowerAscii(B[I])) {
      return false;
    }
  }
  return true;
}

void ThrowBadValue(std::string_view Property, std::string_view Expected) {
  throw EReadError("bad value for property " + std::string(Property) + ": expected " +
                   std::string(Expected));
}

std::any BindMethod(TObject& Root, std::string_view Name) {
  // typeid of a reference yields the object's dynamic type. An unregistered class and an unknown
  // method end in the same error.
  const TMetaClass* Meta = FindClassOf(typeid(Root));
  const TMethodInfo* Method = Meta != nullptr ? Meta->FindMethod(Name) : nullptr;
  if (Method == nullptr) {
    throw EReadError("no published method " + std::string(Name));
  }
  return Method->Bind(Root);
}

// The root's own name is tried before its components. A root that is no component yields null.
TComponent* FindRootComponent(TObject& Root, std::string_view Name) {
  auto* Component = dynamic_cast<TComponent*>(&Root);
  if (Component == nullptr) {
    return nullptr;
  }
  if (SameName(Component->Name(), Name)) {
    return Component;
  }
  return Component->FindComponent(Name);
}

// A class without its own ClassInfo() inherits its parent's, whose table carries the parent's
// type; that mismatch is what this detects.
void CheckOwnClassInfo(const TMetaClass& Info, const std::type_info& Type, std::string_view Use) {
  if (Info.Type() != std::type_index(Type)) {
    throw std::logic_error(std::string("the class of ") + std::string(Use) +
                           " does not declare its own ClassInfo() (it would stream as " +
                           Info.ClassName() + ")");
  }
}

}  // namespace vcl::detail
