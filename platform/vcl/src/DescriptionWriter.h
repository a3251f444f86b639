// Writes a component tree as a description, leaving out every property whose value equals its
// table default. Strings keep printable ASCII in quotes and write every other byte as #nnn.
#pragma once

#include <vcl/TComponent.h>
#include <vcl/TypInfo.h>

#include <sstream>
#include <string>

namespace vcl::detail {

class TDescriptionWriter {
 public:
  // Root must outlive the writer.
  explicit TDescriptionWriter(const TComponent& Root) : FRoot(Root) {}

  // The description of Root and everything it owns; raises Exception for a component whose
  // class is not registered.
  std::string Run();

 private:
  void WriteObject(const TComponent& Component, int Depth);
  void WriteProperties(const TObject& Instance, const TMetaClass& Meta, const std::string& Prefix,
                       const std::string& Indent);

  const TComponent& FRoot;
  std::ostringstream FOut;
};

}  // namespace vcl::detail
