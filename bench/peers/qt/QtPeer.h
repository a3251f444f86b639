// The rows played with Qt's QSerialPort on a QCoreApplication event loop, through its signals:
// readyRead for data, errorOccurred for the far end going away. The ports row opens a
// QSerialPort per device, all on this thread's event loop, each handler reading 2048 bytes at a
// time until its port has nothing more.
#pragma once

#include "PeerCommand.h"
#include "PortsWindow.h"

#include <QSerialPort>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
  bool start_ports();
  void arm_window_timer();

  PeerCommand command_;
  QSerialPort port_;
  QTimer quiet_;
  std::size_t received_ = 0;
  std::size_t pending_burst_ = 0;
  std::uint64_t sum_ = 0;
  bool hung_up_ = false;
  std::vector<std::unique_ptr<QSerialPort>> ports_;
  PortsWindow window_;
  QTimer window_timer_;
};

}  // namespace bench
