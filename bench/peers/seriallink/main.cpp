// quorvant-bench-peer-seriallink: plays one side-by-side row with TSerialLink.
#include "PeerCommand.h"
#include "PeerReport.h"
#include "SerialLinkPeer.h"

#include <unistd.h>

// Runs the parsed command for good; if the start is refused it stays alive in pause(), looping
// because a handled signal ends each pause.
int main(int argc, char** argv) {
  const auto command = bench::PeerCommand::parse(argc, argv);
  if (!command) {
    bench::PeerReport::error("bad command line");
    return 2;
  }
  bench::SerialLinkPeer peer(*command);
  if (peer.start()) {
    peer.run();
  }
  for (;;) {
    ::pause();
  }
}
