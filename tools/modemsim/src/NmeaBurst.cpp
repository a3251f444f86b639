#include "NmeaBurst.h"

#include <cstdio>

namespace modemsim {
namespace {

// "$" body "*" checksum CR LF, the checksum being the XOR of the body's bytes in two hex digits.
std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) {
    sum ^= static_cast<unsigned char>(c);
  }
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFFu);
  return "$" + body + tail;
}

}  // namespace

std::string NmeaBurst(int second) {
  const int total = 12 * 3600 + second % 86400;
  char time[16];
  std::snprintf(time, sizeof time, "%02d%02d%02d.00", total / 3600 % 24, total / 60 % 60,
                total % 60);
  const std::string t = time;
  return Sentence("GPGGA," + t + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
         Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
         Sentence("GPRMC," + t + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
}

}  // namespace modemsim
