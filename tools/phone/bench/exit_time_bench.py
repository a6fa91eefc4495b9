#!/usr/bin/env python3
"""Timed end of a headless phone whose gatekeeper went away: the phone registers with the
stand-in gatekeeper on loopback, the gatekeeper is stopped, a reader takes its port (it receives
and never answers), and the phone is sent SIGTERM. Prints the seconds from the signal to the
phone's exit and the unregistration requests the reader got, for each run and their median.

  tools/phone/bench/exit_time_bench.py [--build build/release] [--runs 5]
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

URQ_CHOICE = 6  # H225 RasMessage CHOICE index of unregistrationRequest


def wait_for_text(path, text, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                for line in f:
                    if text(line):
                        return line
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    sys.exit(f"exit_time_bench: no line wanted in {path} within {seconds} s")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def one_run(build, folder):
    gk_log = os.path.join(folder, "gatekeeper.log")
    phone_out = os.path.join(folder, "phone.out")
    phone_err = os.path.join(folder, "phone.err")
    with open(gk_log, "w") as out:
        gatekeeper = subprocess.Popen([f"{build}/tools/gatekeeper/gatekeeper", "--listen", "127.0.0.1:0"],
                                      stdout=out, stderr=subprocess.STDOUT)
    line = wait_for_text(gk_log, lambda l: "RAS on " in l)
    address = line.split("RAS on ", 1)[1].split(",", 1)[0]
    port = int(address.rsplit(":", 1)[1])
    with open(phone_out, "w") as out, open(phone_err, "w") as err:
        phone = subprocess.Popen([f"{build}/tools/phone/phone", "--gatekeeper", address, "--number", "8001",
                                  "--listen", str(free_port(socket.SOCK_STREAM)), "--no-video"],
                                 stdout=out, stderr=err)
    wait_for_text(phone_out, lambda l: l.startswith("4 "))
    gatekeeper.send_signal(signal.SIGTERM)
    gatekeeper.wait()
    reader = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    reader.bind(("127.0.0.1", port))
    reader.setblocking(False)

    start = time.monotonic()
    phone.send_signal(signal.SIGTERM)
    code = phone.wait()
    seconds = time.monotonic() - start
    requests = 0
    while True:
        try:
            data = reader.recv(65536)
        except BlockingIOError:
            break
        # The CHOICE index of the RAS message: five bits after the extension bit.
        if data and (data[0] >> 2) & 0x1F == URQ_CHOICE:
            requests += 1
    reader.close()
    with open(phone_err) as f:
        said = f.read().strip()
    return seconds, requests, code, said


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    times = []
    for run in range(args.runs):
        with tempfile.TemporaryDirectory(prefix="exit-time-") as folder:
            seconds, requests, code, said = one_run(build, folder)
        times.append(seconds)
        print(f"run {run + 1}: ended in {seconds:.2f} s after SIGTERM (exit {code}), {requests} URQ; {said}")
    print(f"median {statistics.median(times):.2f} s over {len(times)} runs")


if __name__ == "__main__":
    main()
