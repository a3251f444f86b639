#include "common/modemsim_process.h"

#include <signal.h>

#include <sstream>
#include <stdexcept>
#include <vector>

ModemSim::ModemSim(const std::string& program, const std::string& map_folder,
                   const std::map<std::string, std::string>& profiles) {
  std::vector<std::string> arguments{"--ports", map_folder};
  for (const auto& [com, profile] : profiles) {
    arguments.push_back(com + "=" + profile);
  }
  process_ = std::make_unique<ChildProcess>(program, arguments);
  // One line per port when it is ready: "COM1 /dev/pts/N <profile>".
  while (devices_.size() < profiles.size()) {
    const auto line = process_->read_line(std::chrono::seconds(10));
    if (!line) {
      throw std::runtime_error("modemsim did not get every port ready");
    }
    std::istringstream words(*line);
    std::string com;
    std::string device;
    words >> com >> device;
    if (profiles.count(com) != 0) {
      devices_[com] = device;
    }
  }
}

ModemSim::~ModemSim() {
  process_->signal(SIGTERM);
  process_->finish(std::chrono::seconds(10));
}
