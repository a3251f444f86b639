// tools/modemsim run as a child process for one test or benchmark: virtual modems of chosen
// profiles, linked into a private COM port map. The constructor returns once every port is
// ready; the destructor stops the modems (SIGTERM), which removes their links.
#pragma once

#include "common/child_process.h"

#include <map>
#include <memory>
#include <string>

class ModemSim {
 public:
  // `profiles`: COM name -> profile name ("COM1" -> "rockwell"). Throws std::runtime_error when
  // modemsim does not report every port ready within 10 s.
  ModemSim(const std::string& program, const std::string& map_folder,
           const std::map<std::string, std::string>& profiles);
  ~ModemSim();
  ModemSim(const ModemSim&) = delete;
  ModemSim& operator=(const ModemSim&) = delete;

  // The pseudo-terminal behind a COM name, as modemsim reported it.
  const std::string& device(const std::string& com_name) const { return devices_.at(com_name); }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::map<std::string, std::string> devices_;
};
