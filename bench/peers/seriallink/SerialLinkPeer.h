// The rows played with TSerialLink the way its owner uses it: the component created on this
// thread (which therefore owns its hidden window), OnReceiveData and OnRequestHangup delivered by
// this thread's Win32 message loop, SendData called from it. The device is reached the way the
// application reaches it, as a COM name, through a private COM port map whose COM1 is the
// pseudo-terminal the harness gives.
#pragma once

#include "PeerCommand.h"

#include <comm/SerialLink.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

  PeerCommand command_;
  std::string port_map_;
  TSerialLink link_;
  std::size_t received_ = 0;
  std::uint64_t sum_ = 0;
  bool hung_up_ = false;
};

}  // namespace bench
