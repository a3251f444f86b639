// Reading and writing form descriptions: the lexer cuts the whole text into tokens that remember
// their line, the reader walks objects and properties recursively, the writer walks the tree.
#include <vcl/FormDescription.h>

#include "DescriptionLexer.h"
#include "DescriptionReader.h"
#include "DescriptionWriter.h"

void ReadComponentText(TComponent& Root, const TMetaClass& RootClass, std::string_view Text,
                       std::string_view SourceName) {
  vcl_description::TReader Reader(Root, RootClass, vcl_description::TLexer(Text, SourceName).Run(),
                                  SourceName);
  Reader.Run();
}

std::string WriteComponentText(const TComponent& Root) {
  return vcl_description::TWriter(Root).Run();
}
