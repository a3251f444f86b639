// The virtual modems for a stress test: modemsim run as a child process on the test's port map,
// serving the profiles asked for (COM name -> profile) until this object goes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>

namespace stress {

class ModemSimProcess {
 public:
  // Starts modemsim and waits (up to 10 s) until every port is ready. Throws std::runtime_error.
  ModemSimProcess(const std::string& map_folder, const std::map<std::string, std::string>& ports);
  ~ModemSimProcess();
  ModemSimProcess(const ModemSimProcess&) = delete;
  ModemSimProcess& operator=(const ModemSimProcess&) = delete;

 private:
  void wait_ready(std::size_t ports);
  void stop();

  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace stress
