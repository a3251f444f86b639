#!/usr/bin/python3
"""Plays one side-by-side row with pyserial, the way a Python program holds a serial line:
blocking reads and writes on the main thread. Same command line and report lines as the C++
peers (bench/peers/common/PeerCommand.h, PeerReport.h)."""

import os
import signal
import sys
import time

INTERVAL_S = 0.250


def report(line):
    os.write(1, (line.replace("\n", " ").replace("\r", " ") + "\n").encode())


def wait_until_killed():
    # The harness ends the process once it has read its CPU clock.
    while True:
        signal.pause()


def open_port(device):
    try:
        import serial
    except ImportError as e:
        report("refused " + str(e))
        wait_until_killed()
    try:
        # timeout=None: reads block until they have what they asked for.
        return serial.Serial(device, baudrate=115200, bytesize=8, parity="N", stopbits=1,
                             timeout=None, xonxoff=False, rtscts=False, dsrdtr=False)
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


def main(argv):
    if len(argv) < 3:
        report("error bad command line")
        return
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
