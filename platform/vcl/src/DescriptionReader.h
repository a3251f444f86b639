// Reads the tokens of a description into a root component: objects are created, named,
// parented and stored into the root's fields; properties are applied in their order;
// component references wait until everything is read; Loaded runs last.
#pragma once

#include <vcl/Exception.h>
#include <vcl/TComponent.h>
#include <vcl/TypInfo.h>

#include "DescriptionToken.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcl_description {

class TReader {
 public:
  TReader(TComponent& Root, const TMetaClass& RootClass, std::vector<TToken> Tokens,
          std::string_view Source)
      : FRoot(Root), FRootClass(RootClass), FTokens(std::move(Tokens)), FSource(Source) {}

  void Run() {
    const TMetaClass* RootMeta = RootClassInfo();
    const TToken& Start = Peek();
    if (!IsKeyword(Start, "object") && !IsKeyword(Start, "inherited")) {
      Fail(Start, "a description starts with 'object'");
    }
    Next();
    auto [Name, ClassName] = ReadHeader(Start);
    const TMetaClass* Named = FindClass(ClassName);
    if (RootMeta == nullptr) {
      Fail<EClassNotFound>(Start, "the class of the root component is not registered");
    }
    if (Named == nullptr || !RootMeta->InheritsFrom(*Named)) {
      Fail(Start, "the description is for " + ClassName + ", not for " + RootMeta->ClassName());
    }
    Guard(Start, [&] { FRoot.SetName(Name); });
    Begin(FRoot);
    ReadBody(FRoot, *RootMeta, Start, Name);
    if (Peek().Kind != TToken::End) {
      Fail(Peek(), "text after the final 'end'");
    }
    for (const auto& Fixup : FFixups) {
      Guard(Fixup.Line, [&] { Fixup.Prop->Apply(*Fixup.Instance, Fixup.Value, FRoot); });
    }
    for (TComponent* Component : FRead) {
      Component->SetState(csReading, false);
      Component->Loaded();
      Component->SetState(csLoading, false);
    }
  }

 private:
  struct TFixup {
    const TPropInfo* Prop;
    TObject* Instance;
    TDescriptionValue Value;
    const TToken* Line;
  };

  const TMetaClass* RootClassInfo() const {
    const TMetaClass* Own = FindClassOf(typeid(FRoot));
    return Own != nullptr ? Own : &FRootClass;
  }

  static bool IsKeyword(const TToken& Token, std::string_view Word) {
    return Token.Kind == TToken::Ident && SameName(Token.Text, Word);
  }
  static bool IsSymbol(const TToken& Token, char Symbol) {
    return Token.Kind == TToken::Symbol && Token.Text[0] == Symbol;
  }

  template <typename TError = EReadError>
  [[noreturn]] void Fail(const TToken& At, const std::string& Message) const {
    throw TError(std::string(FSource) + " line " + std::to_string(At.Line) + ": " + Message);
  }

  // Runs Step, giving any exception it raises the line of At.
  template <typename F>
  void Guard(const TToken* At, F&& Step) {
    try {
      Step();
    } catch (const EReadError& E) {
      Fail(*At, E.Message());
    } catch (const std::exception& E) {
      Fail(*At, E.what());
    }
  }
  template <typename F>
  void Guard(const TToken& At, F&& Step) {
    Guard(&At, std::forward<F>(Step));
  }

  const TToken& Peek() const { return FTokens[FPos]; }
  const TToken& Next() {
    const TToken& Token = FTokens[FPos];
    if (Token.Kind != TToken::End) {
      ++FPos;
    }
    return Token;
  }
  const TToken& Expect(char Symbol, const char* What) {
    const TToken& Token = Next();
    if (!IsSymbol(Token, Symbol)) {
      Fail(Token, std::string("expected ") + What);
    }
    return Token;
  }

  std::pair<std::string, std::string> ReadHeader(const TToken& Start) {
    std::string Name;
    if (Peek().Kind == TToken::Ident && Peek().Line == Start.Line) {
      Name = Next().Text;
    }
    Expect(':', "':' and a class name after the object's name");
    const TToken& Class = Next();
    if (Class.Kind != TToken::Ident) {
      Fail(Class, "expected a class name");
    }
    return {Name, Class.Text};
  }

  void Begin(TComponent& Component) {
    Component.SetState(csLoading, true);
    Component.SetState(csReading, true);
    FRead.push_back(&Component);
  }

  void ReadBody(TComponent& Current, const TMetaClass& Meta, const TToken& Start,
                const std::string& Name) {
    while (true) {
      const TToken& Token = Peek();
      if (Token.Kind == TToken::End) {
        Fail(Start, "object " + (Name.empty() ? Meta.ClassName() : Name) + " has no 'end'");
      }
      if (IsKeyword(Token, "end")) {
        Next();
        return;
      }
      if (IsKeyword(Token, "object") || IsKeyword(Token, "inherited") ||
          IsKeyword(Token, "inline")) {
        Next();
        ReadChild(Current, Token);
        continue;
      }
      ReadProperty(Current, Meta);
    }
  }

  void ReadChild(TComponent& Parent, const TToken& Start) {
    auto [Name, ClassName] = ReadHeader(Start);
    const TMetaClass* Meta = FindClass(ClassName);
    if (Meta == nullptr) {
      Fail<EClassNotFound>(Start, "unknown class " + ClassName);
    }
    if (!Meta->CanCreate()) {
      Fail(Start, "class " + ClassName + " cannot be created from a description");
    }
    TComponent* Child = nullptr;
    Guard(Start, [&] { Child = Meta->Create(&FRoot); });
    Begin(*Child);
    Guard(Start, [&] {
      Child->SetName(Name);
      Child->SetParentComponent(&Parent);
    });
    if (!Name.empty()) {
      const TMetaClass* RootMeta = RootClassInfo();
      const TFieldInfo* Field = RootMeta != nullptr ? RootMeta->FindField(Name) : nullptr;
      if (Field != nullptr && !Field->Assign(FRoot, Child)) {
        Fail(Start, "field " + Name + " cannot hold a " + ClassName);
      }
    }
    ReadBody(*Child, *Meta, Start, Name);
  }

  void ReadProperty(TComponent& Current, const TMetaClass& Meta) {
    const TToken& First = Next();
    if (First.Kind != TToken::Ident) {
      Fail(First, "expected a property name, 'object' or 'end'");
    }
    std::vector<std::string> Path{First.Text};
    while (IsSymbol(Peek(), '.')) {
      Next();
      const TToken& Part = Next();
      if (Part.Kind != TToken::Ident) {
        Fail(Part, "expected a property name after '.'");
      }
      Path.push_back(Part.Text);
    }
    Expect('=', "'=' after the property name");
    TDescriptionValue Value = ReadValue();

    TObject* Instance = &Current;
    const TMetaClass* InstanceMeta = &Meta;
    std::string Spelled;
    for (std::size_t I = 0; I < Path.size(); ++I) {
      Spelled += (I == 0 ? "" : ".") + Path[I];
      const TPropInfo* Prop = InstanceMeta->FindProperty(Path[I]);
      if (Prop == nullptr) {
        Fail(First, "unknown property " + Spelled + " of " + Meta.ClassName());
      }
      const bool Last = I + 1 == Path.size();
      if (Prop->Kind == tkClass) {
        if (Last) {
          Fail(First, "property " + Spelled + " is an object: give its properties");
        }
        Instance = &Prop->SubObject(*Instance);
        InstanceMeta = Prop->SubClass;
        continue;
      }
      if (!Last) {
        Fail(First, "property " + Spelled + " has no properties of its own");
      }
      if (Prop->Kind == tkComponent) {
        FFixups.push_back(TFixup{Prop, Instance, std::move(Value), &First});
        return;
      }
      Guard(First, [&] { Prop->Apply(*Instance, Value, FRoot); });
    }
  }

  TDescriptionValue ReadValue() {
    const TToken& Token = Next();
    TDescriptionValue Value;
    switch (Token.Kind) {
      case TToken::Integer:
        Value.Kind = TDescriptionValue::vaInteger;
        Value.Integer = Token.Number;
        return Value;
      case TToken::Ident:
        Value.Kind = TDescriptionValue::vaIdent;
        Value.Text = Token.Text;
        return Value;
      case TToken::String:
        Value.Kind = TDescriptionValue::vaString;
        Value.Text = ReadStringRest(Token.Text);
        return Value;
      case TToken::Symbol:
        if (IsSymbol(Token, '[')) {
          Value.Kind = TDescriptionValue::vaSet;
          ReadSet(Value);
          return Value;
        }
        if (IsSymbol(Token, '(')) {
          Value.Kind = TDescriptionValue::vaList;
          ReadList(Value);
          return Value;
        }
        break;
      case TToken::End:
        break;
    }
    Fail(Token, "expected a value");
  }

  // 'abc' + 'def' across lines, as long strings are written.
  std::string ReadStringRest(std::string Text) {
    while (IsSymbol(Peek(), '+')) {
      Next();
      const TToken& Piece = Next();
      if (Piece.Kind != TToken::String) {
        Fail(Piece, "expected a string after '+'");
      }
      Text += Piece.Text;
    }
    return Text;
  }

  void ReadSet(TDescriptionValue& Value) {
    if (IsSymbol(Peek(), ']')) {
      Next();
      return;
    }
    while (true) {
      const TToken& Member = Next();
      if (Member.Kind != TToken::Ident) {
        Fail(Member, "expected a set member");
      }
      Value.Items.push_back(Member.Text);
      const TToken& After = Next();
      if (IsSymbol(After, ']')) {
        return;
      }
      if (!IsSymbol(After, ',')) {
        Fail(After, "expected ',' or ']' in a set");
      }
    }
  }

  void ReadList(TDescriptionValue& Value) {
    while (true) {
      const TToken& Item = Next();
      if (IsSymbol(Item, ')')) {
        return;
      }
      if (Item.Kind != TToken::String) {
        Fail(Item, "expected a string or ')' in a list");
      }
      Value.Items.push_back(ReadStringRest(Item.Text));
    }
  }

  TComponent& FRoot;
  const TMetaClass& FRootClass;
  std::vector<TToken> FTokens;
  std::size_t FPos = 0;
  std::string_view FSource;
  std::vector<TComponent*> FRead;
  std::vector<TFixup> FFixups;
};

}  // namespace vcl_description
