/*
 * Passes bytes between a client and the interpreter according to the line speed. At an accepted
 * speed they go through unchanged; at a wrong one they are lost, or resampled to the profile's
 * native speed on the way in and back to the client's on the way out.
 */
#include "Device.h"

#include "NmeaBurst.h"
#include "WireSampler.h"

#include <algorithm>

namespace modemsim {

Device::Device(const Profile& profile) : profile_(profile), interpreter_(profile) {}

void Device::Reset() {
  interpreter_.Reset();
  beacons_ = 0;
}

bool Device::Accepts(int baud) const {
  if (baud <= 0) {
    return false;
  }
  // A profile without listed speeds accepts any positive one.
  return profile_.speeds.empty() ||
         std::find(profile_.speeds.begin(), profile_.speeds.end(), baud) != profile_.speeds.end();
}

std::vector<Emission> Device::Hear(std::string_view bytes, int baud) {
  if (Accepts(baud)) {
    return interpreter_.Hear(bytes);
  }
  if (baud <= 0 || profile_.wrong_speed == WrongSpeed::Silent) {
    return {};
  }
  const std::string heard = Resample(bytes, baud, profile_.native_speed);
  return ToClient(interpreter_.Hear(heard), baud);
}

std::vector<Emission> Device::Beacon(int baud) {
  // The count advances even when nothing is sent or heard, so the number given to NmeaBurst
  // follows the calls since Reset, starting at 0.
  const int number = beacons_++;
  if (profile_.beacon_period.count() == 0) {
    return {};
  }
  if (!Accepts(baud) && (baud <= 0 || profile_.wrong_speed == WrongSpeed::Silent)) {
    return {};
  }
  std::vector<Emission> out;
  if (profile_.nmea_beacon) {
    out.push_back(Emission{NmeaBurst(number)});
  } else {
    out.push_back(Emission{std::string(profile_.beacon)});
  }
  return Accepts(baud) ? out : ToClient(std::move(out), baud);
}

std::vector<Emission> Device::ToClient(std::vector<Emission> emissions, int baud) const {
  for (Emission& emission : emissions) {
    // Only the bytes are changed; gap and hangup stay as the interpreter set them.
    emission.bytes = Resample(emission.bytes, profile_.native_speed, baud);
  }
  return emissions;
}

}  // namespace modemsim
