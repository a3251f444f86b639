/*
 * Walks a component tree and writes it in the syntax the description reader takes. WriteObject
 * puts out the header and the properties, then calls itself for the children one level deeper;
 * WriteProperties calls itself for sub-objects, which become dotted names. All text gathers in
 * FOut, which is not cleared, so a writer serves for one Run.
 */
#include "DescriptionWriter.h"

#include <vcl/Exception.h>

#include <optional>

namespace vcl::detail {

namespace {

std::string Quoted(const std::string& Text) {
  // The loop would produce nothing for an empty text and leave the property without a value.
  if (Text.empty()) {
    return "''";
  }
  std::string Result;
  bool InQuotes = false;
  // Quotes open and close as printable and other bytes alternate: It's followed by a line feed
  // becomes 'It''s'#10. No blanks go between the pieces, so the lexer reads them back as one
  // string.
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

std::string Format(const TDescriptionValue& Value, const std::string& Indent) {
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
        // Each item goes on its own line, two columns deeper than the property.
        Result += "\n" + Indent + "  " + Quoted(Item);
      }
      return Result + ")";
    }
  }
  return {};
}

}  // namespace

std::string TDescriptionWriter::Run() {
  WriteObject(FRoot, 0);
  return FOut.str();
}

void TDescriptionWriter::WriteObject(const TComponent& Component, int Depth) {
  const std::string Indent(static_cast<std::size_t>(Depth) * 2, ' ');
  const TMetaClass* Meta = FindClassOf(typeid(Component));
  if (Meta == nullptr) {
    throw Exception("class " + Component.ClassName() + " is not registered");
  }
  FOut << Indent << "object " << Component.Name() << ": " << Meta->ClassName() << "\n";
  WriteProperties(Component, *Meta, "", Indent + "  ");
  // Children follow all the properties of their parent, in the order GetChildren hands them over.
  Component.GetChildren([&](TComponent* Child) { WriteObject(*Child, Depth + 1); }, &FRoot);
  FOut << Indent << "end\n";
}

void TDescriptionWriter::WriteProperties(const TObject& Instance, const TMetaClass& Meta,
                                         const std::string& Prefix, const std::string& Indent) {
  for (const TPropInfo* Prop : Meta.Properties()) {
    // A property without an IsStored function counts as stored. For an object property, a false
    // answer leaves out everything below it.
    if (Prop->IsStored && !Prop->IsStored(Instance)) {
      continue;
    }
    if (Prop->Kind == tkClass) {
      // The writer only reads: the sub-object getter needs a non-const owner to hand out a
      // reference, nothing is changed through it.
      TObject& Sub = Prop->SubObject(const_cast<TObject&>(Instance));
      // The prefix grows with each level: 'Font.' in front of Color gives the line 'Font.Color =
      // ...'. The indent stays the same, as no nested block is opened.
      WriteProperties(Sub, *Prop->SubClass, Prefix + Prop->Name + ".", Indent);
      continue;
    }
    std::optional<TDescriptionValue> Value = Prop->Store(Instance);
    if (Value) {
      FOut << Indent << Prefix << Prop->Name << " = " << Format(*Value, Indent) << "\n";
    }
  }
}

}  // namespace vcl::detail
