#!/usr/bin/env python3
"""Timed run of a two-way video call between two headless phones through the stand-in
gatekeeper on loopback: the CPU each phone uses (share of one core) and the picture latency from
capture to the far end's window (median and 90th percentile).

Both phones send the numbered test pictures from a .y4m file through the capture device (or,
with --source test, from the test-picture device, which has no capture thread and no local
picture); each logs when its local window got a picture (just after capture) and when its
remote window showed one, by frame number.

  tools/phone/bench/video_call_bench.py [--build build/release] [--size cif] [--seconds 20]
                                        [--bandwidth 5] [--codec h261|h263] [--source y4m|test]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def read_log(path):
    entries = []
    try:
        with open(path) as f:
            for line in f:
                number, micros = line.split()
                entries.append((int(number), int(micros)))
    except FileNotFoundError:
        pass
    return entries


def latencies(sent, received):
    """For each received picture, the time since the latest capture of the same number."""
    result = []
    for number, at in received:
        before = [t for n, t in sent if n == number and t <= at]
        if before:
            result.append((at - max(before)) / 1000.0)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--size", default="cif", choices=["qcif", "cif"])
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--bandwidth", default="5")
    parser.add_argument("--codec", default="h261", choices=["h261", "h263"])
    parser.add_argument("--source", default="y4m", choices=["y4m", "test"])
    args = parser.parse_args()

    phone = os.path.join(args.build, "tools/phone/phone")
    gatekeeper = os.path.join(args.build, "tools/gatekeeper/gatekeeper")
    pictures = os.path.join(args.build, "tools/phone/test_pictures")
    work = tempfile.mkdtemp(prefix="video_bench_")
    source = os.path.join(work, "source.y4m")
    subprocess.run([pictures, args.size, "1000", "25", source], check=True)

    gk = subprocess.Popen([gatekeeper, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    address = None
    for line in gk.stdout:
        match = re.search(r"RAS on (127\.0\.0\.1:\d+)", line)
        if match:
            address = match.group(1)
            break
    if address is None:
        sys.exit("the gatekeeper did not start")

    def start(number, port, extra):
        out = open(os.path.join(work, f"{number}.out"), "w")
        return subprocess.Popen(
            [phone, "--gatekeeper", address, "--number", number, "--password", "pw" + number,
             "--listen", str(port), "--codecs", f"g711u,{args.codec}", "--video-size", args.size,
             "--bandwidth", args.bandwidth,
             "--video-in", "y4m:" + source if args.source == "y4m" else "test",
             "--picture-log", os.path.join(work, number), "--exit-after",
             str(args.seconds + 10)] + extra, stdout=out, stderr=subprocess.STDOUT)

    b = start("8002", 21820, ["--auto-answer"])
    time.sleep(1)
    a = start("8001", 21821, ["--call", "8002", "--hangup-after", str(args.seconds)])
    time.sleep(3)  # connected, pictures flowing
    start_cpu = {p.pid: cpu_seconds(p.pid) for p in (a, b)}
    start_time = time.monotonic()
    time.sleep(args.seconds - 4)
    elapsed = time.monotonic() - start_time
    used = {p.pid: cpu_seconds(p.pid) - start_cpu[p.pid] for p in (a, b)}
    a.wait()
    b.wait()
    gk.terminate()

    print(f"{args.codec} {args.size} bandwidth {args.bandwidth}, {elapsed:.1f} s measured")
    for name, p in (("8001", a), ("8002", b)):
        print(f"  phone {name}: {100 * used[p.pid] / elapsed:.1f} % of one core")
    for sender, receiver in (("8001", "8002"), ("8002", "8001")):
        sent = read_log(os.path.join(work, sender + ".local"))
        received = read_log(os.path.join(work, receiver + ".remote"))
        lat = latencies(sent, received)
        if not lat:
            print(f"  {sender} -> {receiver}: {len(received)} pictures, no latency (none matched)")
            continue
        lat.sort()
        print(f"  {sender} -> {receiver}: {len(received)} pictures, latency median "
              f"{statistics.median(lat):.1f} ms, 90th percentile {lat[int(len(lat) * 0.9)]:.1f} ms")
    os.remove(source)
    print(f"  (logs in {work})")


if __name__ == "__main__":
    main()
