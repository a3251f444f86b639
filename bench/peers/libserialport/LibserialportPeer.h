// The rows played with libserialport's blocking calls on the main thread, the way its
// documentation shows a simple program reading a port. On a pseudo-terminal the library's
// sp_get_port_by_name fails ("No such file or directory", Debian 12's 0.1.1) before any open:
// start() reports the refusal, which the table shows in place of figures. The ports row opens
// every device and waits on all of them at once with the library's event set (sp_wait), then
// reads 2048 bytes at a time, without blocking, from each port.
#pragma once

#include "PeerCommand.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct sp_port;
struct sp_event_set;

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
  bool start_ports();
  void serve_ports();

  PeerCommand command_;
  sp_port* port_ = nullptr;
  bool open_ = false;
  std::vector<sp_port*> ports_;  // the ports row's, each open
  sp_event_set* events_ = nullptr;
};

}  // namespace bench
