#!/usr/bin/env python3
"""Drives Debian's gdb-multiarch in batch mode against the GDB server. Usage:
gdb_check.py GDB fake FAKE_TARGET_PROGRAM"""
import subprocess
import sys

GDB, CASE = sys.argv[1], sys.argv[2]


def gdb(port, commands, elf=None):
    args = [GDB, "-nx", "-batch", "-ex", "set confirm off", "-ex", f"target remote 127.0.0.1:{port}"]
    for c in commands:
        args += ["-ex", c]
    if elf:
        args.append(elf)
    p = subprocess.run(args, capture_output=True, text=True, timeout=120)
    return p.stdout + p.stderr


def case_fake(program):
    # The target description, registers, memory, a breakpoint, a step and a write watchpoint, as a
    # debugger sees them.
    target = subprocess.Popen([program], stdout=subprocess.PIPE, text=True)
    port = int(target.stdout.readline().split()[1])
    out = gdb(port, [
        "p/x $pc", "p/x $xpsr", "p/x $msp", "p $d15", "p $s3", "p/x $fpscr", "p/x $basepri",
        "set {int}0x20000000 = 0x1234", "x/1xw 0x20000000",
        "break *0x08000010", "continue", "p/x $pc",
        "stepi", "p/x $pc",
        "set $r0 = 42", "watch *(int*)0x20000100", "continue", "p/x $pc",
        "detach"])
    target.wait(timeout=30)
    rest = target.stdout.read()
    expect = ["$1 = 0x8000000", "$2 = 0x1000000", "$3 = 0x20010000", "$4 = 0", "$5 = 0", "$6 = 0x0",
              "$7 = 0x0", "0x20000000:\t0x00001234", "Breakpoint 1, 0x08000010", "$8 = 0x8000010",
              "$9 = 0x8000012", "Hardware watchpoint 2: *(int*)0x20000100", "New value = 42",
              # The stop comes after the store, as from a Cortex-M's watchpoint unit; GDB then steps
              # over one more instruction before it reports.
              "$10 = 0x8000044",
              "[Inferior 1 (Remote target) detached]"]
    for e in expect:
        assert e in out, f"{e!r} not in the debugger's output:\n{out}"
    assert "session detached" in rest, rest


if CASE == "fake":
    case_fake(sys.argv[3])
print(f"{CASE}: ok")
