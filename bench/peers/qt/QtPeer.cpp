/*
 * Plays one benchmark row by reacting to QSerialPort signals and timers. start() opens the device
 * or devices, connects the handlers and reports ready; after that the work happens in callbacks,
 * so the caller has to run the event loop. Chunks feed either the running totals of the single
 * port or the shared measuring window of the ports row. The handlers share their state without
 * locks because they run on one thread.
 */
#include "QtPeer.h"

#include "MonotonicClock.h"
#include "PeerReport.h"

#include <QByteArray>
#include <QObject>

#include <algorithm>
#include <array>
#include <utility>

namespace bench {

// The window reads the member command_, not the parameter, which has been moved from by then. This
// depends on command_ being declared before window_ in the class.
QtPeer::QtPeer(PeerCommand command)
    : command_(std::move(command)), window_(command_.seconds, command_.devices.size()) {}

bool QtPeer::start() {
  if (command_.row == PeerRow::ports) {
    return start_ports();
  }
  port_.setPortName(QString::fromStdString(command_.device));
  if (!port_.open(QIODevice::ReadWrite)) {
    PeerReport::refused(port_.errorString().toStdString());
    return false;
  }
  if (!port_.setBaudRate(115200) || !port_.setDataBits(QSerialPort::Data8) ||
      !port_.setParity(QSerialPort::NoParity) || !port_.setStopBits(QSerialPort::OneStop) ||
      !port_.setFlowControl(QSerialPort::NoFlowControl)) {
    PeerReport::refused(port_.errorString().toStdString());
    return false;
  }
  // The handlers are connected before ready is reported, so they are in place for whatever the far
  // end sends in answer.
  QObject::connect(&port_, &QSerialPort::readyRead, [this] { on_ready_read(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred,
                   [this](QSerialPort::SerialPortError e) { on_error(e); });
  // QSerialPort has no inter-byte time-out: a timer restarted by every chunk stands in for it,
  // precise because Qt's default coarse timers may fire 5 % late.
  quiet_.setSingleShot(true);
  quiet_.setTimerType(Qt::PreciseTimer);
  quiet_.setInterval(PeerCommand::interval_ms);
  // The interval passed with no new chunk, so the burst is complete. Clearing the count lets the
  // next chunk begin a new one.
  QObject::connect(&quiet_, &QTimer::timeout, [this] {
    PeerReport::received(pending_burst_, MonotonicClock::now_ns());
    pending_burst_ = 0;
  });
  PeerReport::ready();
  if (command_.row == PeerRow::tx) {
    send_all();
  }
  return true;
}

bool QtPeer::start_ports() {
  for (const std::string& device : command_.devices) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device));
    if (!port->open(QIODevice::ReadOnly) || !port->setBaudRate(115200) ||
        !port->setDataBits(QSerialPort::Data8) || !port->setParity(QSerialPort::NoParity) ||
        !port->setStopBits(QSerialPort::OneStop) ||
        !port->setFlowControl(QSerialPort::NoFlowControl)) {
      PeerReport::refused(device + ": " + port->errorString().toStdString());
      return false;
    }
    // The handler keeps a plain pointer: moving the unique_ptr into ports_ does not move the port
    // itself. The index is taken before the push, so it equals the device's position in the
    // command.
    QSerialPort* p = port.get();
    const std::size_t index = ports_.size();
    QObject::connect(p, &QSerialPort::readyRead, [this, p, index] {
      std::array<char, 2048> buffer{};
      qint64 n = 0;
      // Reads until nothing is left, because readyRead is not repeated for bytes already waiting.
      while ((n = p->read(buffer.data(), buffer.size())) > 0) {
        window_.delivered(index, static_cast<std::size_t>(n));
      }
      arm_window_timer();
    });
    ports_.push_back(std::move(port));
  }
  window_timer_.setSingleShot(true);
  window_timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&window_timer_, &QTimer::timeout, [this] {
    // Moves the window on when its time is up, even if no data comes, then arms the timer for
    // whatever is timed next.
    window_.advance();
    arm_window_timer();
  });
  PeerReport::ready();
  return true;
}

// The timer runs only while a phase is timed, so the ports idle before the first byte cost no
// tick.
void QtPeer::arm_window_timer() {
  const int timeout = window_.timeout_ms();
  // A negative time-out means nothing is being timed. A running timer is left alone; restarting it
  // for each block would only add work.
  if (timeout >= 0 && !window_timer_.isActive()) {
    window_timer_.start(timeout);
  }
}

void QtPeer::on_ready_read() {
  // Taken before the data is read and summed, so handling this chunk is not part of the reported
  // time.
  const std::int64_t now = MonotonicClock::now_ns();
  const QByteArray data = port_.readAll();
  switch (command_.row) {
    case PeerRow::rx:
      for (const char c : data) {
        sum_ += static_cast<unsigned char>(c);
      }
      received_ += static_cast<std::size_t>(data.size());
      // True only for the chunk that crosses the target, so done is reported once. With a target
      // of 1000, going from 900 to 1100 reports; a further 50 bytes do not, as 1100 was already
      // past it.
      if (received_ >= command_.bytes &&
          received_ - static_cast<std::size_t>(data.size()) < command_.bytes) {
        PeerReport::done(now, sum_);
      }
      break;
    case PeerRow::delay:
      pending_burst_ += static_cast<std::size_t>(data.size());
      // Starting a running timer restarts it, so the interval counts from the latest chunk.
      quiet_.start();
      break;
    default:
      break;
  }
}

void QtPeer::on_error(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError || hung_up_) {
    return;
  }
  const std::int64_t now = MonotonicClock::now_ns();
  if (command_.row == PeerRow::hangup) {
    // Set before close(), so any error signal that follows is ignored and one hang-up is reported.
    // The error text is also read before closing.
    hung_up_ = true;
    PeerReport::hangup(now, "errorOccurred: " + port_.errorString().toStdString());
    port_.close();
  } else {
    PeerReport::error(port_.errorString().toStdString());
  }
}

// QSerialPort takes every block into its own write buffer at once and drains it as the line
// takes bytes: the way Qt code hands a serial port its data.
void QtPeer::send_all() {
  QByteArray block;
  PeerReport::start(MonotonicClock::now_ns());
  for (std::size_t sent = 0; sent < command_.bytes; sent += command_.block) {
    const std::size_t n = std::min(command_.block, command_.bytes - sent);
    block.resize(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
      // The byte value depends on the position in the whole stream, not in the block, so the
      // pattern does not change with the block size.
      block[static_cast<qsizetype>(i)] = static_cast<char>((sent + i) % 251);
    }
    port_.write(block);
  }
}

}  // namespace bench
