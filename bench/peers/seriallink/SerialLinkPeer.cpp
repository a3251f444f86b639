#include "SerialLinkPeer.h"

#include "MonotonicClock.h"
#include "PeerReport.h"

#include <windows.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

void pump_waiting_messages() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

SerialLinkPeer::SerialLinkPeer(PeerCommand command)
    : command_(std::move(command)),
      link_(nullptr),
      window_(command_.seconds, command_.devices.size()) {}

SerialLinkPeer::~SerialLinkPeer() {
  link_.StopComm();
  for (auto& port : ports_) {
    port->StopComm();
  }
  group_maps_.push_back(port_map_);
  for (const std::string& map : group_maps_) {
    if (map.empty()) {
      continue;
    }
    for (int n = 1; n <= 8; ++n) {
      ::unlink((map + "/COM" + std::to_string(n)).c_str());
    }
    ::rmdir(map.c_str());
  }
}

namespace {

// A fresh private COM port map folder; empty when none can be made.
std::string make_port_map() {
  std::array<char, 64> folder{};
  std::copy_n("/tmp/quorvant-bench-map-XXXXXX", 31, folder.data());
  if (::mkdtemp(folder.data()) == nullptr) {
    return {};
  }
  return folder.data();
}

}  // namespace

bool SerialLinkPeer::start() {
  if (command_.row == PeerRow::ports) {
    return start_ports();
  }
  port_map_ = make_port_map();
  if (port_map_.empty()) {
    PeerReport::refused("cannot make a COM port map");
    return false;
  }
  if (::symlink(command_.device.c_str(), (port_map_ + "/COM1").c_str()) != 0 ||
      ::setenv("QUORVANT_PORTS", port_map_.c_str(), 1) != 0) {
    PeerReport::refused("cannot link COM1 to the device");
    return false;
  }
  link_.SetPort(tptOne);
  link_.SetBaudRate(tbr115200);
  link_.SetOnReceiveData([this](char* buffer, WORD length) { on_receive(buffer, length); });
  link_.SetOnRequestHangup([this](TObject*) { on_hangup(); });
  try {
    if (!link_.StartComm()) {
      PeerReport::refused("StartComm returned false");
      return false;
    }
  } catch (const std::exception& e) {
    PeerReport::refused(std::string("StartComm raised: ") + e.what());
    return false;
  }
  return true;
}

bool SerialLinkPeer::start_ports() {
  for (std::size_t i = 0; i < command_.devices.size(); ++i) {
    if (i % 8 == 0) {
      group_maps_.push_back(make_port_map());
      if (group_maps_.back().empty()) {
        PeerReport::refused("cannot make a COM port map");
        return false;
      }
    }
    const std::string& map = group_maps_.back();
    const std::string name = "COM" + std::to_string(i % 8 + 1);
    if (::symlink(command_.devices[i].c_str(), (map + "/" + name).c_str()) != 0 ||
        ::setenv("QUORVANT_PORTS", map.c_str(), 1) != 0) {
      PeerReport::refused("cannot link " + name + " to " + command_.devices[i]);
      return false;
    }
    auto port = std::make_unique<TSerialLink>(nullptr);
    port->SetPort(static_cast<TPort>(tptOne + i % 8));
    port->SetBaudRate(tbr115200);
    port->SetOnReceiveData([this, i](char*, WORD length) { window_.delivered(i, length); });
    // A read worker that gives up (on its owner's queue full, say) leaves its port delivering
    // nothing: the row fails rather than count less.
    port->SetOnRequestHangup([this, i](TObject*) {
      if (hangups_++ == 0) {
        PeerReport::error("port " + std::to_string(i) + " asked to hang up");
      }
    });
    if (!port->StartComm()) {
      PeerReport::refused("StartComm returned false for " + command_.devices[i]);
      return false;
    }
    ports_.push_back(std::move(port));
  }
  return true;
}

// Every port's blocks come to this thread's one queue; the clock is looked at every few
// messages, so that a queue that never empties still ends each phase on time.
void SerialLinkPeer::run_ports() {
  PeerReport::ready();
  while (!window_.over()) {
    const int timeout = window_.timeout_ms();
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              timeout < 0 ? INFINITE : static_cast<DWORD>(timeout), QS_ALLINPUT);
    MSG msg{};
    for (int n = 1; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (n % 64 == 0) {
        window_.advance();
      }
    }
    window_.advance();
  }
  for (;;) {
    pump_waiting_messages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }
}

void SerialLinkPeer::run() {
  if (command_.row == PeerRow::ports) {
    run_ports();
  }
  PeerReport::ready();
  if (command_.row == PeerRow::tx) {
    send_all();
  }
  for (;;) {
    pump_waiting_messages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }
}

void SerialLinkPeer::on_receive(const char* buffer, WORD length) {
  const std::int64_t now = MonotonicClock::now_ns();
  switch (command_.row) {
    case PeerRow::rx:
      for (WORD i = 0; i < length; ++i) {
        sum_ += static_cast<unsigned char>(buffer[i]);
      }
      received_ += length;
      if (received_ >= command_.bytes && received_ - length < command_.bytes) {
        PeerReport::done(now, sum_);
      }
      break;
    case PeerRow::delay:
      // The component's own read interval (250 ms) ends each delivery.
      PeerReport::received(length, now);
      break;
    default:
      break;
  }
}

void SerialLinkPeer::on_hangup() {
  if (hung_up_) {
    return;  // a worker may ask twice; the first request is the one that tells
  }
  hung_up_ = true;
  PeerReport::hangup(MonotonicClock::now_ns(), "OnRequestHangup");
  link_.StopComm();
}

// SendData queues each block to the write worker and returns; a post the worker's queue does not
// take yet (it is still starting) is tried again after the messages waiting here are handled.
void SerialLinkPeer::send_all() {
  std::vector<char> block(command_.block);
  bool started = false;
  for (std::size_t sent = 0; sent < command_.bytes;) {
    const std::size_t n = std::min(command_.block, command_.bytes - sent);
    for (std::size_t i = 0; i < n; ++i) {
      block[i] = static_cast<char>((sent + i) % 251);
    }
    if (!started) {
      PeerReport::start(MonotonicClock::now_ns());
    }
    if (link_.SendData(block.data(), static_cast<WORD>(n))) {
      started = true;
      sent += n;
      continue;
    }
    if (hung_up_) {
      PeerReport::error("SendData refused after a hang-up request");
      return;
    }
    pump_waiting_messages();
    ::usleep(1000);
  }
}

}  // namespace bench
