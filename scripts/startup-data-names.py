#!/usr/bin/env python3
"""Reads a lackey memory trace of PROGRAM on standard input and prints, sorted, the link names of the
objects of its variable and constant sections (.data, .bss, .rodata and the like) that the run loaded or
stored. Used by scripts/startup-order.
  startup-data-names.py PROGRAM < trace"""
import bisect
import subprocess
import sys

# Valgrind maps a position-independent program at this address on x86-64; checked below against the
# instructions of the trace.
LOAD_BASE = 0x108000
SECTIONS = (".rodata", ".data", ".bss", ".tbss", ".tdata", ".bss.rel.ro")


def section_ranges(program):
    ranges = []
    for line in subprocess.run(["readelf", "-SW", program], capture_output=True, text=True, check=True).stdout.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[0].startswith("[") and fields[1] in SECTIONS:
            start, size = int(fields[3], 16), int(fields[5], 16)
            if start > 0 and size > 0:
                ranges.append((start, start + size))
    return sorted(ranges)


def objects(program, ranges):
    found, main = [], None
    for line in subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True, text=True, check=True).stdout.splitlines():
        fields = line.split(" ", 3)
        if len(fields) < 4:
            continue
        address, size, name = int(fields[0], 16), int(fields[1], 16), fields[3]
        if name == "main":
            main = address
        if size > 0 and any(start <= address < end for start, end in ranges):
            found.append((address, size, name))
    return sorted(found), main


def main():
    program = sys.argv[1]
    ranges = section_ranges(program)
    found, main_address = objects(program, ranges)
    if main_address is None:
        sys.exit("startup-data-names: %s has no main" % program)
    low, high = ranges[0][0] + LOAD_BASE, ranges[-1][1] + LOAD_BASE
    main_line = ("%x" % (main_address + LOAD_BASE)).encode()
    saw_main = False
    touched = set()
    for line in sys.stdin.buffer:
        kind = line[:2]
        if kind == b"I ":
            if not saw_main and line.split()[1].split(b",")[0].lstrip(b"0") == main_line:
                saw_main = True
            continue
        if kind not in (b" L", b" S", b" M"):
            continue
        address = int(line.split()[1].split(b",")[0], 16)
        if low <= address < high:
            touched.add(address - LOAD_BASE)
    if not saw_main:
        sys.exit("startup-data-names: the trace does not run %s at the expected address" % program)
    starts = [address for address, _, _ in found]
    names = set()
    for address in touched:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < found[i][0] + found[i][1]:
            names.add(found[i][2])
    sys.stdout.write("".join(name + "\n" for name in sorted(names)))


if __name__ == "__main__":
    main()
