#pragma once
// One COM name served by one simulated device: the pseudo-terminal, its link in the port map, the
// device and the pacing of what it sends. A session runs from the first open of the slave side to
// its last close; between sessions the port is not polled at all and sends nothing, and each new
// session meets a freshly reset device. Driven by the Simulator on its one thread.

#include "ComLink.h"
#include "Device.h"
#include "Pacer.h"
#include "PtyMaster.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace modemsim {

class Port {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::runtime_error when the terminal or the link cannot be made.
  Port(std::string com_name, const Profile& profile, const std::filesystem::path& folder,
       bool replace);

  const std::string& com_name() const { return com_name_; }
  const std::string& slave_path() const { return slave_path_; }
  const Profile& profile() const { return device_.profile(); }

  // The descriptor to poll and for what; -1 while no session runs or after the device vanished.
  int PollFd() const;
  short PollEvents() const;
  void OnPoll(short revents, Clock::time_point now);

  // Opens and closes of the slave side, as the open watch saw them. OnWatchLost: the watch lost
  // count, so the master's own hang-up state decides whether a client is there.
  void OnOpened(int count, Clock::time_point now);
  void OnClosed(int count);
  void OnWatchLost(Clock::time_point now);

  // The next moment OnTime has something to do.
  std::optional<Clock::time_point> NextWake() const;
  void OnTime(Clock::time_point now);

 private:
  void StartSession(Clock::time_point now);
  void EndSession();
  void ReadInput(Clock::time_point now);
  void Send(Clock::time_point now);
  void Vanish();
  bool ClientGone() const;

  std::string com_name_;
  PtyMaster master_;
  std::string slave_path_;
  std::unique_ptr<ComLink> link_;
  Device device_;
  Pacer pacer_;
  int opens_ = 0;
  bool session_ = false;
  bool blocked_ = false;  // the client's input queue is full: wait until it can take more
  std::optional<Clock::time_point> next_beacon_;
};

}  // namespace modemsim
