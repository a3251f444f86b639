// The rows played with Qt's QSerialPort on a QCoreApplication event loop, through its signals:
// readyRead for data, errorOccurred for the far end going away.
#pragma once

#include "PeerCommand.h"

#include <QSerialPort>
#include <QTimer>

#include <cstddef>
#include <cstdint>

namespace bench {

class QtPeer {
 public:
  explicit QtPeer(PeerCommand command);
  // Opens and sets up the port and wires the row; false when QSerialPort refused the device.
  bool start();

 private:
  void on_ready_read();
  void on_error(QSerialPort::SerialPortError error);
  void send_all();

  PeerCommand command_;
  QSerialPort port_;
  QTimer quiet_;
  std::size_t received_ = 0;
  std::size_t pending_burst_ = 0;
  std::uint64_t sum_ = 0;
  bool hung_up_ = false;
};

}  // namespace bench
