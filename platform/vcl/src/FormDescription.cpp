// Reading and writing form descriptions: the lexer cuts the whole text into tokens that remember
// their line, the reader walks objects and properties recursively, the writer walks the tree.
#include <vcl/FormDescription.h>

#include "DescriptionLexer.h"
#include "DescriptionReader.h"
#include "DescriptionWriter.h"

void ReadComponentText(TComponent& Root, const TMetaClass& RootClass, std::string_view Text,
                       std::string_view SourceName) {
  vcl::detail::TDescriptionReader Reader(
      Root, RootClass, vcl::detail::TDescriptionLexer(Text, SourceName).Run(), SourceName);
  Reader.Run();
}

std::string WriteComponentText(const TComponent& Root) {
  return vcl::detail::TDescriptionWriter(Root).Run();
}
