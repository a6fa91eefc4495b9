#!/usr/bin/env python3
"""Builds the address-book and directory fixtures byte by byte from their record layouts.

Run from this folder; the outputs are committed, so the tests do not depend on this script.
  legacy.gdb / legacy.idb  group and contact files as an earlier program version left them
  addr.db                  a number directory with duplicate ids and a truncated last record
"""
import struct


def field(text: bytes, width: int) -> bytes:
    assert len(text) <= width
    return text + b"\0" * (width - len(text))


def group(flag: int, gid: bytes, name: bytes) -> bytes:
    return bytes([flag]) + field(gid, 8) + field(name, 30)


def contact(flag, cid, gid, name, number, note1=b"", note2=b""):
    return (bytes([flag]) + field(cid, 8) + field(gid, 8) + field(name, 30) + field(number, 15)
            + field(note1, 15) + field(note2, 255))


gbk = lambda s: s.encode("gbk")

groups = [
    group(1, b"0", b"Friends"),
    group(0, b"1", gbk("同事")),                   # deleted
    group(2, b"5", b"G" * 30),                    # any non-zero flag is live; name without terminator
    group(1, b"3", gbk("家人")),
]
with open("legacy.gdb", "wb") as f:
    f.write(b"VKDB" + b"".join(groups) + b"\x01\x34\x00\x00\x00partial")  # partial tail record

contacts = [
    contact(1, b"0", b"0", b"Zhang", b"8001", b"n1", b"note two"),
    contact(1, b"3", b"0", gbk("张三"), b"13800138000"),
    contact(0, b"7", b"0", b"Bob", b"8002"),                     # deleted, highest id in group 0
    contact(1, b"2", b"9", b"Orphan", b"8003"),                  # names no loaded group
    contact(1, b"00000007", b"5", b"N" * 30, b"123456789012345", b"x" * 15, b"y" * 255),
    contact(1, b"1", b"1", b"InDeletedGroup", b"8004"),
    contact(1, b"4", b"0", b"Anna", b"8005"),
]
with open("legacy.idb", "wb") as f:
    f.write(b"VKDB" + b"".join(contacts) + b"\x01" * 100)  # partial tail record


def entry(eid, name, number, v1=0, v2=0, extra=b""):
    body = struct.pack("<i", eid) + name + b"\0" + number + b"\0" + struct.pack("<ii", v1, v2) + extra
    return struct.pack("<I", len(body)) + body


records = [
    entry(5, b"Alice", b"8001", 1, 2),
    entry(2, gbk("李四"), b"ABC", -1, 7, b"ignored tail"),
    entry(9, b"First9", b"8009"),
    entry(5, b"Alice Again", b"8011", 3, 4),                        # replaces id 5
    entry(1, gbk("王五"), gbk("号") + b"x"),                         # number with a double-byte char
]
truncated = struct.pack("<I", 1000) + b"\x07\0\0\0Never\0"            # length past the end of the file
with open("addr.db", "wb") as f:
    f.write(b"HDR1" + b"".join(records) + truncated)
