// Where form descriptions come from: texts registered by the program, else the descriptions
// that quorvant_vcl_add_forms() builds into it (the backend knows how they are stored).
#include <vcl/FormDescription.h>

#include "Backend.h"

#include <map>
#include <mutex>

namespace {

struct TDescriptions {
  std::mutex Lock;
  std::map<std::string, std::string, std::less<>> Texts;
};

TDescriptions& Descriptions() {
  static auto* Instance = new TDescriptions;
  return *Instance;
}

}  // namespace

void RegisterFormDescription(std::string Name, std::string Text) {
  TDescriptions& Registry = Descriptions();
  std::lock_guard Guard(Registry.Lock);
  Registry.Texts.insert_or_assign(std::move(Name), std::move(Text));
}

std::optional<std::string> FindFormDescription(std::string_view Name) {
  {
    TDescriptions& Registry = Descriptions();
    std::lock_guard Guard(Registry.Lock);
    if (auto Found = Registry.Texts.find(Name); Found != Registry.Texts.end()) {
      return Found->second;
    }
  }
  return vcl::backend::FindBuiltInFormDescription(Name);
}
