// Where form descriptions come from: texts registered by the program, else the Qt resources
// that quorvant_vcl_add_forms() compiles into it.
#include <vcl/FormDescription.h>

#include <QFile>
#include <QString>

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
  QFile Resource(QStringLiteral(":/forms/") +
                 QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())));
  if (!Resource.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray Bytes = Resource.readAll();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}
