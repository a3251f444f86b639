#!/usr/bin/python3
"""Plays one side-by-side row with pyserial, the way a Python program holds a serial line:
blocking reads and writes on the main thread; for many ports at once, one selector over every
port's file descriptor and non-blocking 2048-byte reads. Same command line and report lines as
the C++ peers (bench/peers/common/PeerCommand.h, PeerReport.h)."""

import os
import selectors
import signal
import sys
import time

INTERVAL_S = 0.250
WARM_UP_S = 0.500  # PeerCommand::warm_up_ms


def report(line):
    os.write(1, (line.replace("\n", " ").replace("\r", " ") + "\n").encode())


def wait_until_killed():
    # The harness ends the process once it has read its CPU clock.
    while True:
        signal.pause()


def open_port(device, timeout=None):
    try:
        import serial
    except ImportError as e:
        report("refused " + str(e))
        wait_until_killed()
    try:
        # timeout=None: reads block until they have what they asked for; 0: they never block.
        return serial.Serial(device, baudrate=115200, bytesize=8, parity="N", stopbits=1,
                             timeout=timeout, xonxoff=False, rtscts=False, dsrdtr=False)
    except Exception as e:  # pyserial raises SerialException, ValueError, OSError
        report("refused " + str(e))
        wait_until_killed()


def receive_stream(port, total):
    chunks = []
    received = 0
    while received < total:
        data = port.read(min(2048, total - received))
        chunks.append(data)
        received += len(data)
    done = time.monotonic_ns()
    # Summed after the clock is read, so the check costs pyserial nothing in the figure.
    report("done %d %d" % (done, sum(sum(c) for c in chunks)))


def send_stream(port, total, block):
    pattern = bytes(i % 251 for i in range(251)) * (block // 251 + 2)
    report("start %d" % time.monotonic_ns())
    sent = 0
    while sent < total:
        n = min(block, total - sent)
        start = sent % 251
        port.write(pattern[start:start + n])
        sent += n


def deliver_bursts(port):
    # pyserial 3.5's inter_byte_timeout does not end a read when a pseudo-terminal line goes
    # quiet (the read runs to its full timeout), so the time-out is built the way a Python
    # program would: wait for the first byte, then read what is waiting, each read giving up
    # after the interval without a byte.
    while True:
        port.timeout = None
        data = bytearray(port.read(1))
        port.timeout = INTERVAL_S
        while True:
            chunk = port.read(max(1, port.in_waiting))
            if not chunk:
                break
            data += chunk
        report("rx %d %d" % (len(data), time.monotonic_ns()))


def wait_for_hangup(port):
    try:
        while True:
            port.read(2048)
    except Exception as e:
        report("hangup %d %s: %s" % (time.monotonic_ns(), type(e).__name__, e))
        port.close()


def process_threads():
    return len(os.listdir("/proc/self/task"))


def serve_ports(seconds, devices):
    """The phases of bench/peers/common/PortsWindow.h: idle until the first byte, a warm-up,
    then the measured window."""
    ports = [open_port(d, timeout=0) for d in devices]
    selector = selectors.DefaultSelector()
    for port in ports:
        selector.register(port.fileno(), selectors.EVENT_READ, port)
    port_bytes = {port: 0 for port in ports}
    report("ready")
    delivered = 0
    calls = 0
    phase_end = None
    window = None  # (bytes, wall ns, cpu ns) at the window's start
    while True:
        timeout = None if phase_end is None else max(0.001, phase_end - time.monotonic())
        for key, _ in selector.select(timeout):
            n = len(key.data.read(2048))
            delivered += n
            port_bytes[key.data] += n
            calls += 1
        now = time.monotonic()
        if phase_end is None:
            if delivered:
                report("streaming %d" % time.monotonic_ns())
                phase_end = now + WARM_UP_S
        elif now >= phase_end:
            if window is None:
                window = (delivered, time.monotonic_ns(), time.process_time_ns(), calls)
                bytes_at_start = dict(port_bytes)
                threads_at_start = process_threads()
                phase_end = time.monotonic() + seconds
            else:
                silent = sum(1 for p in ports if port_bytes[p] == bytes_at_start[p])
                if silent:
                    report("error %d of %d ports delivered nothing in the window"
                           % (silent, len(ports)))
                    return
                report("ports %d %d %d %d %d %d" % (
                    delivered - window[0], time.monotonic_ns() - window[1],
                    time.process_time_ns() - window[2], process_threads(), calls - window[3],
                    threads_at_start))
                return


def main(argv):
    if len(argv) < 3:
        report("error bad command line")
        return
    if argv[1] == "ports" and len(argv) >= 4:
        serve_ports(int(argv[2]), argv[3:])
        wait_until_killed()
    row, device = argv[1], argv[2]
    port = open_port(device)
    report("ready")
    if row == "rx":
        receive_stream(port, int(argv[3]))
    elif row == "tx":
        send_stream(port, int(argv[3]), int(argv[4]))
    elif row == "delay":
        deliver_bursts(port)
    elif row in ("idle", "hangup"):
        wait_for_hangup(port)
    else:
        report("error bad command line")
    wait_until_killed()


if __name__ == "__main__":
    main(sys.argv)
