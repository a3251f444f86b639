// What the framework asks of the backend it is linked with (the Qt one on Linux, the USER32 one
// on Windows). The framework holds no toolkit code: each backend defines these functions once,
// in its own folder, and the build links exactly one backend.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vcl::backend {

// A timer of the calling thread's queue was set or killed. A backend that sleeps until the
// queue's next timer deadline (Qt's loop) looks at the deadline again; one whose loop is the
// system's GetMessage needs nothing. Called on the timer's thread.
void TimersChanged();

// The text of the form description the program was built with under Name (see
// quorvant_vcl_add_forms), or nothing when it has none.
std::optional<std::string> FindBuiltInFormDescription(std::string_view Name);

}  // namespace vcl::backend
