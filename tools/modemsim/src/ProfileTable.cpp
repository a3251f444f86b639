#include "ProfileTable.h"

#include <string_view>
#include <vector>

namespace modemsim {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

// The line speeds of a classic autobauding modem: it measures the speed from the "AT" it hears.
const std::vector<int> kAutobaud{300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
const std::vector<int> kGsmAutobaud{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

constexpr std::string_view kLongInfo =
    "012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789012345678901234567890123456789";
static_assert(kLongInfo.size() == 120);

// A generic Hayes-compatible modem that the misbehaving devices are built on.
Profile Generic(std::string_view name, std::string_view summary, std::string_view i3) {
  Profile p;
  p.name = name;
  p.summary = summary;
  p.info[0] = "28800";
  p.info[3] = i3;
  p.speeds = kAutobaud;
  return p;
}

std::vector<Profile> MakeTable() {
  std::vector<Profile> table;

  Profile rockwell;
  rockwell.name = "rockwell";
  rockwell.summary = "Rockwell ACF 56K data/fax modem";
  rockwell.info[0] = "56000";
  rockwell.info[3] = "V3.000-V90_2M_DLS";
  rockwell.speeds = kAutobaud;
  table.push_back(rockwell);

  Profile hcf;
  hcf.name = "hcf";
  hcf.summary = "Conexant HCF 56K modem (H accepts 0 and 1 only)";
  hcf.info[0] = "56000";
  hcf.info[3] = "2.1.2.127";
  hcf.info[4] = "HCF 56K Data,Fax,Speakerphone";
  hcf.speeds = kAutobaud;
  table.push_back(hcf);

  Profile softk56;
  softk56.name = "softk56";
  softk56.summary = "Conexant SoftK56 softmodem (any line speed)";
  softk56.info[0] = "56000";
  softk56.info[3] = "SoftK56V_B2.1_V7.04.05";
  table.push_back(softk56);

  Profile wavecom;
  wavecom.name = "wavecom";
  wavecom.summary = "Wavecom Q2406 GSM modem (unknown In answers OK)";
  wavecom.info[3] = "440_09gm.Q2406A 1266500 020503 17:06";
  wavecom.unknown_info_ok = true;
  wavecom.manufacturer = "WAVECOM MODEM";
  wavecom.model = "MULTIBAND  900E  1800";
  wavecom.revision = "440_09gm.Q2406A 1266500 020503 17:06";
  wavecom.speeds = kGsmAutobaud;
  wavecom.line_limit = 255;
  table.push_back(wavecom);

  Profile simcom;
  simcom.name = "simcom";
  simcom.summary = "SIMCom GSM/GPRS module (ATH3 disconnects all GPRS calls)";
  simcom.info[0] = "SIM800 R14.18";
  simcom.hangup_ok = {0, 1, 2, 3, 4};
  simcom.manufacturer = "SIMCOM_Ltd";
  simcom.model = "SIMCOM_SIM800";
  simcom.revision = "Revision:1418B04SIM800L24";
  simcom.speeds = kGsmAutobaud;
  simcom.line_limit = 255;
  table.push_back(simcom);

  Profile fixed = Generic("fixed", "modem strapped to 9600 baud: garbage at any other speed",
                          "FIXED-9600 V1.0");
  fixed.speeds = {9600};
  fixed.wrong_speed = WrongSpeed::Garbage;
  fixed.native_speed = 9600;
  table.push_back(fixed);

  Profile silent = Generic("silent", "opens, never answers", "");
  silent.hears = false;
  table.push_back(silent);

  Profile slow = Generic("slow", "answers each command line after 1.5 s", "SLOW-MODEM V1.0");
  slow.answer_delay = 1500ms;
  table.push_back(slow);

  Profile chatty =
      Generic("chatty", "answers, and sends RING every 200 ms unasked", "CHATTY-MODEM V1.0");
  chatty.beacon_period = 200ms;
  chatty.beacon = "\r\nRING\r\n";
  table.push_back(chatty);

  Profile echo = Generic("echo", "echoes, never answers", "");
  echo.answers = false;
  table.push_back(echo);

  Profile nul = Generic("nul", "its ATI3 answer holds a NUL byte", "NUL\0INSIDE"sv);
  table.push_back(nul);

  // At 2400 baud the long answer ends about 550 ms after "ATI3" is sent. The short think time
  // before it keeps its end well clear of a point 250 ms before the next command a client sends
  // 800 ms after the first, so a client that cuts blocks at 250 ms of quiet sees the same blocks
  // on every run instead of a coin toss.
  Profile long_line = Generic("long", "its ATI3 answer is a line of 120 characters", kLongInfo);
  long_line.answer_delay = 150ms;
  table.push_back(long_line);

  // The answer's length is chosen for the same reason: at 2400 baud its second half ends about
  // 700 ms after "ATI3" is sent, well clear of 550 ms (250 ms of quiet before a command sent
  // 800 ms after it).
  Profile split = Generic("split", "pauses 400 ms in the middle of each reply",
                          "SPLIT-MODEM V1.0 (each reply pauses 400 ms in its middle)");
  split.split_pause = 400ms;
  table.push_back(split);

  Profile stream = Generic("stream", "not a modem: NMEA sentences each second at 4800 baud", "");
  stream.hears = false;
  stream.speeds = {4800};
  stream.wrong_speed = WrongSpeed::Garbage;
  stream.native_speed = 4800;
  stream.beacon_period = 1000ms;
  stream.nmea_beacon = true;
  table.push_back(stream);

  Profile hangup =
      Generic("hangup", "answers the first command line, then vanishes", "HANGUP-MODEM V1.0");
  hangup.hangs_up = true;
  table.push_back(hangup);

  return table;
}

}  // namespace

std::span<const Profile> AllProfiles() {
  static const std::vector<Profile> table = MakeTable();
  return table;
}

const Profile* FindProfile(std::string_view name) {
  for (const Profile& profile : AllProfiles()) {
    if (profile.name == name) {
      return &profile;
    }
  }
  return nullptr;
}

}  // namespace modemsim
