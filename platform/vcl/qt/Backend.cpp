// The framework's requests of the Qt backend: timers are driven by the main thread's message
// pump, which sleeps until the queue's next deadline; built-in descriptions are Qt resources.
#include "Backend.h"

#include "MessagePump.h"

#include <QFile>
#include <QString>

namespace vcl::backend {

void TimersChanged() {
  if (vcl::detail::TMessagePump* Pump = vcl::detail::MainPump();
      Pump != nullptr && Pump->OnItsThread()) {
    Pump->Rearm();
  }
}

std::optional<std::string> FindBuiltInFormDescription(std::string_view Name) {
  QFile Resource(QStringLiteral(":/forms/") +
                 QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())));
  if (!Resource.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray Bytes = Resource.readAll();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

}  // namespace vcl::backend
