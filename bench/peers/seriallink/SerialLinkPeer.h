// The rows played with TSerialLink the way its owner uses it: the component created on this
// thread (which therefore owns its hidden window), OnReceiveData and OnRequestHangup delivered by
// this thread's Win32 message loop, SendData called from it. The device is reached the way the
// application reaches it, as a COM name, through a private COM port map whose COM1 is the
// pseudo-terminal the harness gives. The ports row opens a TSerialLink per device, all owned by
// this thread; COM names stop at COM8, so each group of eight has a map of its own, put in place
// just before its ports start.
#pragma once

#include "PeerCommand.h"
#include "PortsWindow.h"

#include <comm/SerialLink.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class SerialLinkPeer {
 public:
  explicit SerialLinkPeer(PeerCommand command);
  ~SerialLinkPeer();
  SerialLinkPeer(const SerialLinkPeer&) = delete;
  SerialLinkPeer& operator=(const SerialLinkPeer&) = delete;

  // Maps COM1 to the device and opens it; false when StartComm refused (reported).
  bool start();
  // Runs this thread's message loop for good, playing the row as messages come.
  [[noreturn]] void run();

 private:
  void on_receive(const char* buffer, WORD length);
  void on_hangup();
  void send_all();
  bool start_ports();
  [[noreturn]] void run_ports();

  PeerCommand command_;
  std::string port_map_;
  TSerialLink link_;
  std::vector<std::string> group_maps_;
  std::vector<std::unique_ptr<TSerialLink>> ports_;
  PortsWindow window_;
  std::size_t hangups_ = 0;
  std::size_t received_ = 0;
  std::uint64_t sum_ = 0;
  bool hung_up_ = false;
};

}  // namespace bench
