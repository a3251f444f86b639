/*
 * Fills a component tree from the token vector by recursive descent. Run checks the header against
 * the root's class, then ReadBody loops over one object's contents, passing nested objects to
 * ReadChild, which calls ReadBody again, and assignments to ReadProperty. Components are listed in
 * FRead as they begin and references to components in FFixups; Run settles both after the final
 * 'end'. Tokens are passed around by reference, so FTokens must not change during a run.
 */
#include "DescriptionReader.h"

#include <exception>

namespace vcl::detail {

namespace {

// The lexer has no keyword kind; words such as 'object' and 'end' arrive as identifiers. ReadBody
// tests for them first, so a property path cannot start with one of its keywords.
bool IsKeyword(const TDescriptionToken& Token, std::string_view Word) {
  return Token.Kind == TDescriptionToken::Ident && SameName(Token.Text, Word);
}
bool IsSymbol(const TDescriptionToken& Token, char Symbol) {
  return Token.Kind == TDescriptionToken::Symbol && Token.Text[0] == Symbol;
}

}  // namespace

template <typename TError>
void TDescriptionReader::Fail(const TDescriptionToken& At, const std::string& Message) const {
  throw TError(std::string(FSource) + " line " + std::to_string(At.Line) + ": " + Message);
}

// The new exception is an EReadError whatever was caught; something not derived from
// std::exception passes through unchanged. The steps given here don't call Fail themselves, which
// would put the source and line into the message twice.
void TDescriptionReader::Guard(const TDescriptionToken& At,
                               const std::function<void()>& Step) const {
  try {
    Step();
  } catch (const EReadError& E) {
    Fail(At, E.Message());
  } catch (const std::exception& E) {
    Fail(At, E.what());
  }
}

void TDescriptionReader::Run() {
  const TMetaClass* RootMeta = RootClassInfo();
  const TDescriptionToken& Start = Peek();
  if (!IsKeyword(Start, "object") && !IsKeyword(Start, "inherited")) {
    Fail(Start, "a description starts with 'object'");
  }
  Next();
  auto [Name, ClassName] = ReadHeader(Start);
  const TMetaClass* Named = FindClass(ClassName);
  if (RootMeta == nullptr) {
    Fail<EClassNotFound>(Start, "the class of the root component is not registered");
  }
  // The description may be written for an ancestor of the root's class, but not for a descendant
  // or an unrelated class. An unknown class name ends in the same error.
  if (Named == nullptr || !RootMeta->InheritsFrom(*Named)) {
    Fail(Start, "the description is for " + ClassName + ", not for " + RootMeta->ClassName());
  }
  Guard(Start, [&] { FRoot.SetName(Name); });
  Begin(FRoot);
  ReadBody(FRoot, *RootMeta, Start, Name);
  if (Peek().Kind != TDescriptionToken::End) {
    Fail(Peek(), "text after the final 'end'");
  }
  // By now every named component exists, so a property may refer to one that stands further down
  // in the text. The components are still marked as loading and reading here.
  for (const auto& Fixup : FFixups) {
    Guard(*Fixup.Line, [&] { Fixup.Prop->Apply(*Fixup.Instance, Fixup.Value, FRoot); });
  }
  // FRead is in reading order, so a parent's Loaded runs before its children's. Loaded sees
  // csReading already cleared but csLoading still set.
  for (TComponent* Component : FRead) {
    Component->SetState(csReading, false);
    Component->Loaded();
    Component->SetState(csLoading, false);
  }
}

const TMetaClass* TDescriptionReader::RootClassInfo() const {
  // typeid on the reference gives the object's dynamic class, not TComponent.
  const TMetaClass* Own = FindClassOf(typeid(FRoot));
  return Own != nullptr ? Own : &FRootClass;
}

// Never moves past the End token, so Peek and repeated calls stay inside FTokens. This relies on
// the vector ending with End, as the lexer's does.
const TDescriptionToken& TDescriptionReader::Next() {
  const TDescriptionToken& Token = FTokens[FPos];
  if (Token.Kind != TDescriptionToken::End) {
    ++FPos;
  }
  return Token;
}

const TDescriptionToken& TDescriptionReader::Expect(char Symbol, const char* What) {
  const TDescriptionToken& Token = Next();
  if (!IsSymbol(Token, Symbol)) {
    Fail(Token, std::string("expected ") + What);
  }
  return Token;
}

std::pair<std::string, std::string> TDescriptionReader::ReadHeader(const TDescriptionToken& Start) {
  std::string Name;
  // The name is optional: 'object: TPanel' gives an empty one. It must stand on the line of the
  // opening keyword; on a later line it is left unread and the ':' check fails.
  if (Peek().Kind == TDescriptionToken::Ident && Peek().Line == Start.Line) {
    Name = Next().Text;
  }
  Expect(':', "':' and a class name after the object's name");
  const TDescriptionToken& Class = Next();
  if (Class.Kind != TDescriptionToken::Ident) {
    Fail(Class, "expected a class name");
  }
  return {Name, Class.Text};
}

// Has to come before the properties are applied, so that setters can see that the component is
// loading.
void TDescriptionReader::Begin(TComponent& Component) {
  Component.SetState(csLoading, true);
  Component.SetState(csReading, true);
  FRead.push_back(&Component);
}

void TDescriptionReader::ReadBody(TComponent& Current, const TMetaClass& Meta,
                                  const TDescriptionToken& Start, const std::string& Name) {
  while (true) {
    const TDescriptionToken& Token = Peek();
    if (Token.Kind == TDescriptionToken::End) {
      // Reported at the object's opening line rather than at the end of the text, and for the
      // innermost object still open.
      Fail(Start, "object " + (Name.empty() ? Meta.ClassName() : Name) + " has no 'end'");
    }
    if (IsKeyword(Token, "end")) {
      Next();
      return;
    }
    // The three words are treated alike: ReadChild creates a new component for each of them.
    if (IsKeyword(Token, "object") || IsKeyword(Token, "inherited") || IsKeyword(Token, "inline")) {
      Next();
      ReadChild(Current, Token);
      continue;
    }
    ReadProperty(Current, Meta);
  }
}

// The root is passed as owner of the child at any depth, while the enclosing object becomes its
// parent. For a button inside a panel on a form, the form is the owner and the panel the parent.
void TDescriptionReader::ReadChild(TComponent& Parent, const TDescriptionToken& Start) {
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
  // Comes before the name and parent are set, so both calls already run with the loading flags on.
  Begin(*Child);
  Guard(Start, [&] {
    Child->SetName(Name);
    Child->SetParentComponent(&Parent);
  });
  // Fields are looked up in the root's class, however deep the child sits. A name without a
  // matching field is fine; a field that refuses the child's class is an error.
  if (!Name.empty()) {
    const TMetaClass* RootMeta = RootClassInfo();
    const TFieldInfo* Field = RootMeta != nullptr ? RootMeta->FindField(Name) : nullptr;
    if (Field != nullptr && !Field->Assign(FRoot, Child)) {
      Fail(Start, "field " + Name + " cannot hold a " + ClassName);
    }
  }
  ReadBody(*Child, *Meta, Start, Name);
}

// For 'Font.Color = 255' Path is {Font, Color}. The first turn finds an object property and moves
// Instance and InstanceMeta to the sub-object; the second finds Color there and applies 255. The
// value is parsed before the lookup, so a syntax error in it is reported ahead of an unknown
// property.
void TDescriptionReader::ReadProperty(TComponent& Current, const TMetaClass& Meta) {
  const TDescriptionToken& First = Next();
  if (First.Kind != TDescriptionToken::Ident) {
    Fail(First, "expected a property name, 'object' or 'end'");
  }
  std::vector<std::string> Path{First.Text};
  while (IsSymbol(Peek(), '.')) {
    Next();
    const TDescriptionToken& Part = Next();
    if (Part.Kind != TDescriptionToken::Ident) {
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
    // Grows with each step, so a message shows the path only as far as it was followed.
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
    // Only queued, since the target may not have been read yet. The pointer to First stays valid
    // because FTokens is not resized.
    if (Prop->Kind == tkComponent) {
      FFixups.push_back(TFixup{Prop, Instance, std::move(Value), &First});
      return;
    }
    Guard(First, [&] { Prop->Apply(*Instance, Value, FRoot); });
  }
}

// Consumes exactly one value, including the closing bracket of a set or list. The cases that break
// out end in Fail, which does not return.
TDescriptionValue TDescriptionReader::ReadValue() {
  const TDescriptionToken& Token = Next();
  TDescriptionValue Value;
  switch (Token.Kind) {
    case TDescriptionToken::Integer:
      Value.Kind = TDescriptionValue::vaInteger;
      Value.Integer = Token.Number;
      return Value;
    case TDescriptionToken::Ident:
      Value.Kind = TDescriptionValue::vaIdent;
      Value.Text = Token.Text;
      return Value;
    case TDescriptionToken::String:
      Value.Kind = TDescriptionValue::vaString;
      Value.Text = ReadStringRest(Token.Text);
      return Value;
    case TDescriptionToken::Symbol:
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
    case TDescriptionToken::End:
      break;
  }
  Fail(Token, "expected a value");
}

// 'abc' + 'def' across lines, as long strings are written.
std::string TDescriptionReader::ReadStringRest(std::string Text) {
  // Pieces are joined with nothing between them: 'abc' + 'def' gives abcdef.
  while (IsSymbol(Peek(), '+')) {
    Next();
    const TDescriptionToken& Piece = Next();
    if (Piece.Kind != TDescriptionToken::String) {
      Fail(Piece, "expected a string after '+'");
    }
    Text += Piece.Text;
  }
  return Text;
}

void TDescriptionReader::ReadSet(TDescriptionValue& Value) {
  // The empty set needs its own test because the loop demands a member first; for the same reason
  // '[a,]' is an error.
  if (IsSymbol(Peek(), ']')) {
    Next();
    return;
  }
  while (true) {
    const TDescriptionToken& Member = Next();
    if (Member.Kind != TDescriptionToken::Ident) {
      Fail(Member, "expected a set member");
    }
    Value.Items.push_back(Member.Text);
    const TDescriptionToken& After = Next();
    if (IsSymbol(After, ']')) {
      return;
    }
    if (!IsSymbol(After, ',')) {
      Fail(After, "expected ',' or ']' in a set");
    }
  }
}

// Items are separated by blanks alone, and '+' binds tighter: ('a' 'b' + 'c') gives the two items
// a and bc. An empty list gives none.
void TDescriptionReader::ReadList(TDescriptionValue& Value) {
  while (true) {
    const TDescriptionToken& Item = Next();
    if (IsSymbol(Item, ')')) {
      return;
    }
    if (Item.Kind != TDescriptionToken::String) {
      Fail(Item, "expected a string or ')' in a list");
    }
    Value.Items.push_back(ReadStringRest(Item.Text));
  }
}

}  // namespace vcl::detail
