#pragma once
// Runs every port on one thread, waiting in poll(2) for a client's bytes, a client opening or
// closing a port, the next byte or unasked text that falls due, or a stop signal. With no client
// talking it sleeps without a time-out: an idle simulator wakes for nothing.

#include "OpenWatch.h"
#include "Port.h"
#include "UniqueFd.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace modemsim {

class Simulator {
 public:
  struct PortRequest {
    std::string com_name;
    const Profile* profile;
  };

  // Makes every port and its link, or throws std::runtime_error (the ports made so far are taken
  // down again).
  Simulator(const std::filesystem::path& folder, const std::vector<PortRequest>& requests,
            bool replace);

  const std::vector<std::unique_ptr<Port>>& ports() const { return ports_; }

  // Serves until SIGINT, SIGTERM or SIGHUP arrives; the links go when the Simulator does.
  void Run();

 private:
  void HandleWatch(Port::Clock::time_point now);

  OpenWatch watch_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::map<int, Port*> by_watch_;
  UniqueFd stop_signals_;
};

}  // namespace modemsim
