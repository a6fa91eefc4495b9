#!/usr/bin/env python3
# The telephone's ring sound "wave/ring.wav": a two-tone ring (440 Hz and 480 Hz together) for
# one second, then two seconds of silence, 16-bit mono PCM at 8000 samples/s. The same bytes on
# every build.
#   make_ring.py OUTPUT
import math
import struct
import sys
import wave

RATE = 8000

def main(path):
    frames = bytearray()
    for i in range(RATE * 3):
        t = i / RATE
        level = 0.0
        if t < 1.0:
            fade = min(1.0, t / 0.02, (1.0 - t) / 0.02)  # no clicks at the edges
            level = fade * 0.4 * (math.sin(2 * math.pi * 440 * t) + math.sin(2 * math.pi * 480 * t))
        frames += struct.pack("<h", int(round(12000 * level)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))

if __name__ == "__main__":
    main(sys.argv[1])
