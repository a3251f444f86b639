// The rows played with libserialport's blocking calls on the main thread, the way its
// documentation shows a simple program reading a port. On a pseudo-terminal the library's
// sp_get_port_by_name fails ("No such file or directory", Debian 12's 0.1.1) before any open:
// start() reports the refusal, which the table shows in place of figures.
#pragma once

#include "PeerCommand.h"

#include <cstddef>
#include <cstdint>

struct sp_port;

namespace bench {

class LibserialportPeer {
 public:
  explicit LibserialportPeer(PeerCommand command);
  ~LibserialportPeer();
  LibserialportPeer(const LibserialportPeer&) = delete;
  LibserialportPeer& operator=(const LibserialportPeer&) = delete;

  // False when the library refused the device (reported).
  bool start();
  // Plays the row to its end.
  void run();

 private:
  void receive_stream();
  void send_stream();
  void deliver_bursts();
  void wait_for_hangup();

  PeerCommand command_;
  sp_port* port_ = nullptr;
  bool open_ = false;
};

}  // namespace bench
