/*
 * Turns what the platform knows about a COM name into the state word and sentence for a report
 * row. Each function looks at the name's present state, except that a recorded open failure, where
 * there is one, decides first. From passes the platform's own wording through; the other outcomes
 * are worded here.
 */
#include "PortCondition.h"

#include <win32ext/port_map.h>

namespace {

std::string Name(int Number) {
  return "COM" + std::to_string(Number);
}

TPortCondition From(const win32ext::ComNameState& State) {
  return {State.device, std::string(win32ext::com_state_word(State.state)), State.detail};
}

}  // namespace

TPortCondition NoResponseCondition(int Number) {
  // The recorded failure comes first because things may have changed since: a port that was busy
  // then can be free now, and its present state would give the wrong cause.
  if (auto Failed = win32ext::com_open_failure(Name(Number))) {
    return From(*Failed);
  }
  const auto Now = win32ext::com_name_state(Name(Number));
  if (!Now) {
    return {{}, "absent", Name(Number) + " is not a port name"};
  }
  if (Now->state == win32ext::ComState::kFree) {
    // It opens now, so what refused it was the port's settings: the device is no serial port.
    return {Now->device, "not-a-port",
            Now->device + " opened but refused serial port settings; it is not a serial port"};
  }
  return From(*Now);
}

TPortCondition UnprobedCondition(int Number) {
  const auto Now = win32ext::com_name_state(Name(Number));
  TPortCondition Condition = Now ? From(*Now) : TPortCondition{{}, "absent", ""};
  Condition.Detail = "not probed (the scan stopped before it): " + Condition.Detail;
  return Condition;
}

TPortCondition OpenedCondition(int Number, bool Answered) {
  const auto Now = win32ext::com_name_state(Name(Number));
  const std::string Device = Now ? Now->device : std::string();
  // Tested before Answered, so a device that replied and then vanished reads "gone" and not
  // "answered".
  if (Now && Now->state == win32ext::ComState::kAbsent) {
    const std::string Which = Device.empty() ? Name(Number) + "'s device" : Device;
    return {Device, "gone", Which + " went away while it was being probed"};
  }
  if (Answered) {
    return {Device, "answered", "a device answered on " + Device};
  }
  return {Device, "silent",
          "nothing answered on " + Device +
              " at 2400 baud; check that a modem is attached, switched on and set to that speed"};
}
