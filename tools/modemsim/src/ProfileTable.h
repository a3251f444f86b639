#pragma once
// The table of every device modemsim can play.

#include "Profile.h"

#include <span>
#include <string_view>

namespace modemsim {

// Every profile, in the order --list shows them.
std::span<const Profile> AllProfiles();

// The profile of that name, or nullptr. Names are matched exactly (they are lower case).
const Profile* FindProfile(std::string_view name);

}  // namespace modemsim
