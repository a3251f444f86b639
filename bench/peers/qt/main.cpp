// quorvant-bench-peer-qt: plays one side-by-side row with Qt's QSerialPort.
#include "PeerCommand.h"
#include "PeerReport.h"
#include "QtPeer.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char** argv) {
  const auto command = bench::PeerCommand::parse(argc, argv);
  if (!command) {
    bench::PeerReport::error("bad command line");
    return 2;
  }
  // Created before the peer, whose port and timers depend on the application's event loop.
  QCoreApplication app(argc, argv);
  bench::QtPeer peer(*command);
  if (!peer.start()) {
    // After a refusal the process stays alive, asleep, and does not enter the event loop.
    for (;;) {
      ::pause();
    }
  }
  return QCoreApplication::exec();
}
