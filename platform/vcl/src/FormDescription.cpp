// Reader and writer of form descriptions. The reader lexes the whole text into tokens that
// remember their line, then walks objects and properties recursively; every error is raised
// with the line of the token that caused it.
#include <vcl/FormDescription.h>

#include <vcl/Exception.h>
#include <vcl/TypInfo.h>

#include <cctype>
#include <sstream>
#include <utility>

namespace {

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (std::size_t I = 0; I < A.size(); ++I) {
    if (std::tolower(static_cast<unsigned char>(A[I])) !=
        std::tolower(static_cast<unsigned char>(B[I]))) {
      return false;
    }
  }
  return true;
}

bool IsIdentStart(char Ch) {
  return std::isalpha(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
}
bool IsIdentPart(char Ch) {
  return std::isalnum(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
}

struct TToken {
  enum TKind { Ident, Integer, String, Symbol, End };
  TKind Kind = End;
  std::string Text;  // identifier, string contents, or the symbol
  long long Number = 0;
  int Line = 0;
};

class TLexer {
 public:
  TLexer(std::string_view Text, std::string_view Source) : FText(Text), FSource(Source) {}

  std::vector<TToken> Run() {
    std::vector<TToken> Tokens;
    while (true) {
      SkipBlanks();
      TToken Token;
      Token.Line = FLine;
      if (FPos >= FText.size()) {
        Tokens.push_back(Token);
        return Tokens;
      }
      const char Ch = FText[FPos];
      if (IsIdentStart(Ch)) {
        Token.Kind = TToken::Ident;
        while (FPos < FText.size() && IsIdentPart(FText[FPos])) {
          Token.Text += FText[FPos++];
        }
      } else if (std::isdigit(static_cast<unsigned char>(Ch)) != 0 || Ch == '$' ||
                 (Ch == '-' && FPos + 1 < FText.size() &&
                  (std::isdigit(static_cast<unsigned char>(FText[FPos + 1])) != 0 ||
                   FText[FPos + 1] == '$'))) {
        Token.Kind = TToken::Integer;
        Token.Number = LexInteger();
      } else if (Ch == '\'' || Ch == '#') {
        Token.Kind = TToken::String;
        Token.Text = LexString();
      } else if (Ch == '{') {
        Fail("binary property data is not supported");
      } else if (std::string_view(":=[](),+.").find(Ch) != std::string_view::npos) {
        Token.Kind = TToken::Symbol;
        Token.Text = std::string(1, Ch);
        ++FPos;
      } else {
        Fail(std::string("unexpected character '") + Ch + "'");
      }
      Tokens.push_back(std::move(Token));
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& Message) const {
    throw EReadError(std::string(FSource) + " line " + std::to_string(FLine) + ": " + Message);
  }

  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char Ch = FText[FPos];
      if (Ch == '\n') {
        ++FLine;
        ++FPos;
      } else if (Ch == ' ' || Ch == '\t' || Ch == '\r') {
        ++FPos;
      } else if (Ch == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
        while (FPos < FText.size() && FText[FPos] != '\n') {
          ++FPos;
        }
      } else {
        return;
      }
    }
  }

  long long LexInteger() {
    bool Negative = false;
    if (FText[FPos] == '-') {
      Negative = true;
      ++FPos;
    }
    int Base = 10;
    if (FText[FPos] == '$') {
      Base = 16;
      ++FPos;
    }
    unsigned long long Value = 0;
    std::size_t Digits = 0;
    while (FPos < FText.size()) {
      const char Ch = FText[FPos];
      int Digit = -1;
      if (std::isdigit(static_cast<unsigned char>(Ch)) != 0) {
        Digit = Ch - '0';
      } else if (Base == 16 && std::isxdigit(static_cast<unsigned char>(Ch)) != 0) {
        Digit = std::tolower(static_cast<unsigned char>(Ch)) - 'a' + 10;
      } else if (IsIdentPart(Ch) || Ch == '.') {
        Fail("bad number");
      } else {
        break;
      }
      if (Value >
          (0xFFFFFFFFFFFFFFFFull - static_cast<unsigned>(Digit)) / static_cast<unsigned>(Base)) {
        Fail("number out of range");
      }
      Value = Value * static_cast<unsigned>(Base) + static_cast<unsigned>(Digit);
      ++Digits;
      ++FPos;
    }
    if (Digits == 0) {
      Fail("bad number");
    }
    if (Base == 16 && Value <= 0xFFFFFFFFull && Value > 0x7FFFFFFFull) {
      // $FF000008 is a 32-bit pattern, as Delphi writes colours: read it as the signed integer.
      return static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(Value)));
    }
    if (Value > 0x7FFFFFFFFFFFFFFFull) {
      Fail("number out of range");
    }
    const auto Signed = static_cast<long long>(Value);
    return Negative ? -Signed : Signed;
  }

  // A run of 'quoted' pieces ('' is one quote) and #nnn characters, with nothing between them.
  std::string LexString() {
    std::string Result;
    while (FPos < FText.size()) {
      if (FText[FPos] == '\'') {
        ++FPos;
        while (true) {
          if (FPos >= FText.size() || FText[FPos] == '\n') {
            Fail("unterminated string");
          }
          if (FText[FPos] == '\'') {
            if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
              Result += '\'';
              FPos += 2;
              continue;
            }
            ++FPos;
            break;
          }
          Result += FText[FPos++];
        }
      } else if (FText[FPos] == '#') {
        ++FPos;
        int Code = 0;
        std::size_t Digits = 0;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])) != 0) {
          Code = Code * 10 + (FText[FPos++] - '0');
          if (Code > 255) {
            Fail("character code out of range");
          }
          ++Digits;
        }
        if (Digits == 0) {
          Fail("bad character code");
        }
        Result += static_cast<char>(static_cast<unsigned char>(Code));
      } else {
        break;
      }
    }
    return Result;
  }

  std::string_view FText;
  std::string_view FSource;
  std::size_t FPos = 0;
  int FLine = 1;
};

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
      Fail(Start, "the class of the root component is not registered");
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

  [[noreturn]] void Fail(const TToken& At, const std::string& Message) const {
    throw EReadError(std::string(FSource) + " line " + std::to_string(At.Line) + ": " + Message);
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
      Fail(Start, "unknown class " + ClassName);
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

// ---- Writer ---------------------------------------------------------------------------------

std::string Quoted(const std::string& Text) {
  if (Text.empty()) {
    return "''";
  }
  std::string Result;
  bool InQuotes = false;
  for (const char Ch : Text) {
    const auto Byte = static_cast<unsigned char>(Ch);
    if (Byte >= 32 && Byte < 127) {
      if (!InQuotes) {
        Result += '\'';
        InQuotes = true;
      }
      Result += Ch;
      if (Ch == '\'') {
        Result += '\'';
      }
    } else {
      if (InQuotes) {
        Result += '\'';
        InQuotes = false;
      }
      Result += '#' + std::to_string(Byte);
    }
  }
  if (InQuotes) {
    Result += '\'';
  }
  return Result;
}

class TWriter {
 public:
  explicit TWriter(const TComponent& Root) : FRoot(Root) {}

  std::string Run() {
    WriteObject(FRoot, 0);
    return FOut.str();
  }

 private:
  void WriteObject(const TComponent& Component, int Depth) {
    const std::string Indent(static_cast<std::size_t>(Depth) * 2, ' ');
    const TMetaClass* Meta = FindClassOf(typeid(Component));
    if (Meta == nullptr) {
      throw Exception("class " + Component.ClassName() + " is not registered");
    }
    FOut << Indent << "object " << Component.Name() << ": " << Meta->ClassName() << "\n";
    WriteProperties(Component, *Meta, "", Indent + "  ");
    Component.GetChildren([&](TComponent* Child) { WriteObject(*Child, Depth + 1); }, &FRoot);
    FOut << Indent << "end\n";
  }

  void WriteProperties(const TObject& Instance, const TMetaClass& Meta, const std::string& Prefix,
                       const std::string& Indent) {
    for (const TPropInfo* Prop : Meta.Properties()) {
      if (Prop->IsStored && !Prop->IsStored(Instance)) {
        continue;
      }
      if (Prop->Kind == tkClass) {
        // The writer only reads: the sub-object getter needs a non-const owner to hand out a
        // reference, nothing is changed through it.
        TObject& Sub = Prop->SubObject(const_cast<TObject&>(Instance));
        WriteProperties(Sub, *Prop->SubClass, Prefix + Prop->Name + ".", Indent);
        continue;
      }
      std::optional<TDescriptionValue> Value = Prop->Store(Instance);
      if (Value) {
        FOut << Indent << Prefix << Prop->Name << " = " << Format(*Value, Indent) << "\n";
      }
    }
  }

  static std::string Format(const TDescriptionValue& Value, const std::string& Indent) {
    switch (Value.Kind) {
      case TDescriptionValue::vaInteger:
        return std::to_string(Value.Integer);
      case TDescriptionValue::vaIdent:
        return Value.Text;
      case TDescriptionValue::vaString:
        return Quoted(Value.Text);
      case TDescriptionValue::vaSet: {
        std::string Result = "[";
        for (std::size_t I = 0; I < Value.Items.size(); ++I) {
          Result += (I == 0 ? "" : ", ") + Value.Items[I];
        }
        return Result + "]";
      }
      case TDescriptionValue::vaList: {
        std::string Result = "(";
        for (const std::string& Item : Value.Items) {
          Result += "\n" + Indent + "  " + Quoted(Item);
        }
        return Result + ")";
      }
    }
    return {};
  }

  const TComponent& FRoot;
  std::ostringstream FOut;
};

}  // namespace

void ReadComponentText(TComponent& Root, const TMetaClass& RootClass, std::string_view Text,
                       std::string_view SourceName) {
  TReader Reader(Root, RootClass, TLexer(Text, SourceName).Run(), SourceName);
  Reader.Run();
}

std::string WriteComponentText(const TComponent& Root) {
  return TWriter(Root).Run();
}
