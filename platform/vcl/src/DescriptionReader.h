// Reads the tokens of a description into a root component: objects are created, named,
// parented and stored into the root's fields; properties are applied in their order;
// component references wait until everything is read; Loaded runs last. Errors (EReadError,
// EClassNotFound for a class nobody registered) name the source and the line.
#pragma once

#include <vcl/Exception.h>
#include <vcl/TComponent.h>
#include <vcl/TypInfo.h>

#include "DescriptionToken.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcl::detail {

class TDescriptionReader {
 public:
  // RootClass is the class the caller asked for; the root's own registered class, when it has
  // one, wins. Source (the name errors give) must outlive the reader.
  TDescriptionReader(TComponent& Root, const TMetaClass& RootClass,
                     std::vector<TDescriptionToken> Tokens, std::string_view Source)
      : FRoot(Root), FRootClass(RootClass), FTokens(std::move(Tokens)), FSource(Source) {}

  void Run();

 private:
  // A component reference, applied once everything is read.
  struct TFixup {
    const TPropInfo* Prop;
    TObject* Instance;
    TDescriptionValue Value;
    const TDescriptionToken* Line;
  };

  const TMetaClass* RootClassInfo() const;

  template <typename TError = EReadError>
  [[noreturn]] void Fail(const TDescriptionToken& At, const std::string& Message) const;
  // Runs Step, giving any exception it raises the line of At.
  void Guard(const TDescriptionToken& At, const std::function<void()>& Step) const;

  const TDescriptionToken& Peek() const { return FTokens[FPos]; }
  const TDescriptionToken& Next();
  const TDescriptionToken& Expect(char Symbol, const char* What);

  std::pair<std::string, std::string> ReadHeader(const TDescriptionToken& Start);
  void Begin(TComponent& Component);
  void ReadBody(TComponent& Current, const TMetaClass& Meta, const TDescriptionToken& Start,
                const std::string& Name);
  void ReadChild(TComponent& Parent, const TDescriptionToken& Start);
  void ReadProperty(TComponent& Current, const TMetaClass& Meta);
  TDescriptionValue ReadValue();
  std::string ReadStringRest(std::string Text);
  void ReadSet(TDescriptionValue& Value);
  void ReadList(TDescriptionValue& Value);

  TComponent& FRoot;
  const TMetaClass& FRootClass;
  std::vector<TDescriptionToken> FTokens;
  std::size_t FPos = 0;
  std::string_view FSource;
  std::vector<TComponent*> FRead;
  std::vector<TFixup> FFixups;
};

}  // namespace vcl::detail
