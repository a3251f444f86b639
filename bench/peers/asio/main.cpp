// quorvant-bench-peer-asio: plays one side-by-side row with Boost.Asio's serial_port.
#include "AsioPeer.h"
#include "PeerCommand.h"
#include "PeerReport.h"

#include <unistd.h>

int main(int argc, char** argv) {
  const auto command = bench::PeerCommand::parse(argc, argv);
  if (!command) {
    bench::PeerReport::error("bad command line");
    return 2;
  }
  const int result = bench::AsioPeer(*command).run();
  // The row is over; the harness ends the process when it has read its CPU clock.
  for (;;) {
    ::pause();
  }
  return result;
}
