#pragma once
// The Hayes command interpreter of one device: it hears the bytes a client sends and says what
// the device sends back. It knows nothing of time or terminals; pauses are part of its answer.
// Not thread-safe; one per device.

#include "Emission.h"
#include "Profile.h"

#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

class Interpreter {
 public:
  explicit Interpreter(const Profile& profile);

  // Feeds bytes the device heard, in arrival order; returns what it sends in answer. Echo comes
  // out as the bytes are heard; a command line runs when its terminator (S3) arrives, or at once
  // for "A/".
  std::vector<Emission> Hear(std::string_view bytes);

  // Back to power-on state: the profile's defaults and no partial line. A client closing the port
  // drops DTR, which resets the device to these (as &D3 does on a real modem).
  void Reset();

  bool Echo() const { return echo_; }
  bool Verbose() const { return verbose_; }
  bool Quiet() const { return quiet_; }
  int Register(int number) const;  // S3, S4 or S5

 private:
  enum class Prefix { None, SawA, InLine };
  enum class Result { Ok = 0, Error = 4 };

  void RestoreDefaults();
  void HearOne(char c, std::string& echo, std::vector<Emission>& out);
  // A refused line (too long) answers ERROR without running anything.
  void RunLine(const std::string& body, bool refused, std::vector<Emission>& out);
  // Runs the commands of a body in order; appends information texts; stops at the first error.
  Result Execute(std::string_view body, std::vector<std::string>& texts);
  std::string Frame(const std::vector<std::string>& texts, Result result) const;

  const Profile& profile_;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int s3_ = 13;
  int s4_ = 10;
  int s5_ = 8;

  Prefix prefix_ = Prefix::None;
  char prefix_case_ = 'A';  // 'A' or 'a': "AT" and "at" are prefixes, "At" and "aT" are not
  std::string body_;
  bool overlong_ = false;
  std::string last_body_;
  bool hung_up_ = false;  // a hanging-up device has answered its one command line
};

}  // namespace modemsim
