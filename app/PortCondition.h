// What a port row's outcome means to the person reading it: the state of its COM name in one word
// and one sentence they can act on. "NO Response" has many causes (nothing there, a missing group
// membership, another program holding the port); the platform knows which, and this is where the
// application asks it. The words are those of the COM port map's states: answered, silent,
// absent, no-permission, busy, not-a-port, gone (and free, for a port
// nobody probed).
//
// Linux asks the COM port map (PortConditionPosix.cpp); Windows asks the system's own device
// namespace (PortConditionWindows.cpp). Main thread, like the form.
#pragma once

#include <string>

struct TPortCondition {
  std::string Device;  // what the name opens, or would; empty when it opens nothing
  std::string State;
  std::string Detail;  // one sentence: "held by mgetty (pid 4242); it has /dev/pts/3 open"
};

// Why COM<Number> could not be opened: what the failed open met, as the platform recorded it,
// else what stands in the way now.
TPortCondition NoResponseCondition(int Number);

// A port the scan never reached (it stopped before): what stands in the way of opening it now,
// "free" when nothing does, the sentence saying it was not probed.
TPortCondition UnprobedCondition(int Number);

// A port that opened: "answered" when something came back, "silent" when nothing did, and
// "gone" when its device has vanished since.
TPortCondition OpenedCondition(int Number, bool Answered);
