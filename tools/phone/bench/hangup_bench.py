#!/usr/bin/env python3
"""Timed hang-up of a call whose gatekeeper has stopped: two headless phones register with the
stand-in gatekeeper on loopback, 1001 calls 1002 (which answers by itself), the gatekeeper is
stopped, and 1001 hangs up. Prints, for each run and as the worst of all runs, the seconds from
the caller's RELEASE COMPLETE (its trace line) to each phone's call-cleared event (3).

  tools/phone/bench/hangup_bench.py [--build build/release] [--runs 5]
"""
import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A program whose output lines are kept with the time each was read."""

    def __init__(self, args, name):
        self.name = name
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for stream, kind in ((self.process.stdout, "out"), (self.process.stderr, "err")):
            threading.Thread(target=self.read, args=(stream, kind), daemon=True).start()

    def read(self, stream, kind):
        for raw in stream:
            with self.lock:
                self.lines.append((time.monotonic(), kind, raw.decode("utf-8", "replace").rstrip("\n")))

    def wait_for(self, kind, pattern, seconds=60):
        """The time the first line of that kind matching the pattern was read."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                for when, k, line in self.lines:
                    if k == kind and re.search(pattern, line):
                        return when, line
            time.sleep(0.01)
        sys.exit(f"hangup_bench: {self.name} printed no line like {pattern!r} within {seconds} s")

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait()


def one_run(build):
    gatekeeper = Program([f"{build}/tools/gatekeeper/gatekeeper", "--listen", "127.0.0.1:0"], "gatekeeper")
    _, line = gatekeeper.wait_for("out", r"RAS on ")
    address = line.split("RAS on ", 1)[1].split(",", 1)[0]
    common = ["--gatekeeper", address, "--codecs", "g711u", "--no-video", "--exit-after", "60"]
    callee = Program([f"{build}/tools/phone/phone", *common, "--number", "1002", "--listen",
                      str(free_port(socket.SOCK_STREAM)), "--auto-answer"], "1002")
    callee.wait_for("out", r"^4 ")
    caller = Program([f"{build}/tools/phone/phone", *common, "--number", "1001", "--listen",
                      str(free_port(socket.SOCK_STREAM)), "--verbose", "--call", "1002", "--hangup-after", "1.5"],
                     "1001")
    caller.wait_for("out", r"^2 ")
    gatekeeper.end()
    hung_up, _ = caller.wait_for("err", r"Q\.931 send ReleaseComplete")
    caller_cleared, _ = caller.wait_for("out", r"^3\b")
    callee_cleared, _ = callee.wait_for("out", r"^3\b")
    caller.end()
    callee.end()
    return caller_cleared - hung_up, callee_cleared - hung_up


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    worst = [0.0, 0.0]
    for run in range(args.runs):
        caller, callee = one_run(build)
        worst = [max(worst[0], caller), max(worst[1], callee)]
        print(f"run {run + 1}: call cleared {caller:.3f} s (caller) and {callee:.3f} s (called phone) after the hang-up")
    print(f"worst of {args.runs} runs: caller {worst[0]:.3f} s, called phone {worst[1]:.3f} s")


if __name__ == "__main__":
    main()
