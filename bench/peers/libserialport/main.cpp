// quorvant-bench-peer-libserialport: plays one side-by-side row with libserialport, where the
// library agrees to open the device.
#include "LibserialportPeer.h"
#include "PeerCommand.h"
#include "PeerReport.h"

#include <unistd.h>

int main(int argc, char** argv) {
  const auto command = bench::PeerCommand::parse(argc, argv);
  if (!command) {
    bench::PeerReport::error("bad command line");
    return 2;
  }
  bench::LibserialportPeer peer(*command);
  if (peer.start()) {
    peer.run();
  }
  for (;;) {
    ::pause();
  }
}
