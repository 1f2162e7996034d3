#!/usr/bin/env python3
"""Drives Debian's gdb-multiarch in batch mode against the GDB server. Usage:
gdb_check.py GDB fake FAKE_TARGET_PROGRAM
gdb_check.py GDB emu EMULATOR IMAGE OUTPUT_DIR
gdb_check.py GDB watch EMULATOR PROBE_IMAGE OUTPUT_DIR
gdb_check.py GDB reverse EMULATOR IMAGE OUTPUT_DIR (skipped, 77, without a board image)
gdb_check.py GDB reverse-probe EMULATOR PROBE_IMAGE OUTPUT_DIR
gdb_check.py GDB reverse-outputs EMULATOR IMAGE OUTPUT_DIR (skipped, 77, without a board image)"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys

GDB, CASE = sys.argv[1], sys.argv[2]


def gdb(port, commands, elf=None):
    args = [GDB, "-nx", "-batch", "-ex", "set confirm off"]
    if elf:
        args += ["-ex", f"file {elf}"]
    args += ["-ex", f"target remote 127.0.0.1:{port}"]
    for c in commands:
        args += ["-ex", c]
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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Rsp:
    """A bare Remote Serial Protocol client, for what a debugger never sends on purpose."""

    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.buf = b""

    def byte(self):
        while not self.buf:
            self.buf = self.s.recv(4096)
            assert self.buf, "connection closed"
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def packet(self):
        while self.byte() != b"$":
            pass
        body = b""
        while (c := self.byte()) != b"#":
            body += c
        cs = self.byte() + self.byte()
        assert int(cs, 16) == sum(body) % 256
        self.s.sendall(b"+")
        return body.decode()

    def send(self, payload, checksum=None):
        cs = sum(payload.encode()) % 256 if checksum is None else checksum
        self.s.sendall(f"${payload}#{cs:02x}".encode())

    def ask(self, payload):
        self.send(payload)
        assert self.byte() == b"+"
        return self.packet()


def emulator(emu, image, d, port, extra):
    return subprocess.Popen([emu, "--headless", "--gdb", str(port), "--gdb-wait", "--screenshot", "end.png",
                             "--script", "script.txt"] + extra + [image],
                            cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_listening(p, port):
    # The emulator says when it listens; nothing is connected before that line.
    line = p.stderr.readline()
    assert f"127.0.0.1:{port}" in line, line


def case_emu(emu, image, out):
    script = "300 touch 400 335\n700 release\n"
    d = os.path.join(out, "gdb-emu")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    with open(os.path.join(d, "script.txt"), "w") as f:
        f.write(script)
    # The reference: the same run without a debugger.
    ref = subprocess.run([emu, "--headless", "--run-ms", "1200", "--screenshot", "ref.png", "--script", "script.txt",
                          image], cwd=d, capture_output=True, text=True)
    assert ref.returncode == 0, ref.stderr

    # A debugging session over the whole board: reset, main, stepping, the engine and the touch path,
    # a handler, then detach; the run ends as it would have without the debugger.
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../engine/framework/src/tw/hal/HAL.cpp")
    with open(source) as f:
        line = next(i for i, l in enumerate(f, 1) if l.strip() == "lastX = x;")
    port = free_port()
    p = emulator(emu, image, d, port, ["--run-ms", "1200"])
    wait_listening(p, port)
    out = gdb(port, [
        "p $pc == &Reset_Handler",
        "break main", "continue", "next", "step", "bt 2", "finish",
        "delete", "rwatch -l tw::HAL::DISPLAY_WIDTH", "continue",
        "delete", "break tw::STM32F4TouchController::sampleTouch", "continue", "bt",
        "p tw::HAL::DISPLAY_WIDTH", "p tw::HAL::instance->lastTouched",
        # A line in the middle of a function (of a translated block).
        "delete", f"break HAL.cpp:{line}", "continue", "p x",
        "watch -l tw::HAL::instance->lastX", "continue", "bt 1",
        "delete", "break LTDC_IRQHandler", "continue", "bt", "stepi", "info symbol $pc", "finish",
        "delete", "detach"], elf=image)
    p.wait(timeout=300)
    # In this order: next and step from main into SystemClock_Config, finish back to main.
    expect = ["$1 = 1", "Breakpoint 1, main ()", "SystemClock_Config () at", "#1  0x", "in main () at",
              "main () at", "Hardware read watchpoint 2: -location tw::HAL::DISPLAY_WIDTH", "Value = 800",
              "tw::STM32F4TouchController::sampleTouch (this=", "in tw::HAL::tick", "$2 = 800", "$3 = false",
              f"Breakpoint 4, tw::HAL::touch", f"{line}\t    lastX = x;", "$4 = 400",
              "Hardware watchpoint 5: -location tw::HAL::instance->lastX", "Old value = 0", "New value = 400",
              "Breakpoint 6, LTDC_IRQHandler ()", "#1  <signal handler called>",
              # One instruction exactly, inside the handler; finish leaves through the stacked frame.
              "LTDC_IRQHandler + 2 in section .text", "[Inferior 1 (Remote target) detached]"]
    at = 0
    for e in expect:
        found = out.find(e, at)
        assert found >= 0, f"{e!r} not in the debugger's output after position {at}:\n{out}"
        at = found + len(e)
    assert p.returncode == 0, p.stderr.read()
    with open(os.path.join(d, "end.png"), "rb") as a, open(os.path.join(d, "ref.png"), "rb") as b:
        assert a.read() == b.read(), "the run's last frame differs from the run without a debugger"

    # Damaged and malformed packets, then Ctrl-C of a free run and k: the run ends with status 0.
    port = free_port()
    p = emulator(emu, image, d, port, ["--run-ms", "100000"])
    wait_listening(p, port)
    r = Rsp(port)
    r.send("qAttached", checksum=0)
    assert r.byte() == b"-"
    assert r.ask("qAttached") == "1"
    for bad, answer in (("m08000000", "E01"), ("Zx,0,0", "E01"), ("qNoSuchThing", ""), ("m60000000,4", "E14")):
        assert r.ask(bad) == answer, bad
    r.send("c")
    assert r.byte() == b"+"
    r.s.sendall(b"\x03")
    assert r.packet() == "T02"
    assert r.ask("qAttached") == "1"
    r.send("k")
    assert r.byte() == b"+"
    p.wait(timeout=60)
    assert p.returncode == 0, p.stderr.read()


def start_held(emu, image, d, run_ms, extra=()):
    """The emulator in a fresh directory d, held at reset for a debugger on a free port."""
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    port = free_port()
    p = subprocess.Popen([emu, "--headless", "--gdb", str(port), "--gdb-wait", "--run-ms", str(run_ms), *extra, image],
                         cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wait_listening(p, port)
    return p, port


def case_watch(emu, probe, out):
    # A write watchpoint on a counter stored between a push and a pop in one translated block: the
    # stop must not make the emulator execute the block again (the count and the stack stay right).
    p, port = start_held(emu, probe, os.path.join(out, "gdb-watch"), 2000)
    out = gdb(port, ["watch counter", "continue", "continue", "continue", "delete", "continue"], elf=probe)
    p.wait(timeout=60)
    stdout = p.stdout.read()
    for e in ["Old value = 0", "New value = 1", "Old value = 1", "New value = 2", "Old value = 2", "New value = 3"]:
        assert e in out, f"{e!r} not in the debugger's output:\n{out}"
    assert stdout == "counted 10\nstack kept\n", stdout
    assert p.returncode == 0, p.stderr.read()


def sections(out):
    """The debugger's output split at its 'echo @NAME' markers."""
    parts = {}
    for chunk in out.split("@@")[1:]:
        name, _, text = chunk.partition("\n")
        parts[name.strip()] = text
    return parts


def case_reverse(emu, image, out):
    # Executing backwards on the board image: a breakpoint hit twice and back to the first hit, a
    # write watchpoint on a counter the frame loop changes, back across an interrupt's entry, back
    # out of a function, and forwards again to the very state left before going back.
    out_dir = out
    p, port = start_held(emu, image, os.path.join(out, "gdb-reverse"), 3000)
    counter = "'tw::HAL::tick()::touchTickCnt'"
    state = ["info registers", "x/16xw $sp", f"p/x {counter}", "x/8xw 0xD0000000"]
    out = gdb(port, [
        "echo @@start\n", "reverse-stepi",
        "break tw::HAL::tick", "continue", "continue", "echo @@first\n", f"p {counter}", "continue",
        "echo @@second\n", f"p {counter}", *state, "echo @@reversing\n",
        "reverse-continue", "echo @@back\n", f"p {counter}", "bt 1",
        "continue", "echo @@again\n", *state, "echo @@watching\n",
        "delete", f"watch {counter}", "continue", "continue", "echo @@watched\n", f"p {counter}",
        "echo @@rewatched\n", "reverse-continue", f"p {counter}",
        "delete", "break LTDC_IRQHandler", "continue", "echo @@handler\n", "p/x $xpsr & 0x1ff",
        "reverse-stepi", "echo @@interrupted\n", "p/x $xpsr & 0x1ff", "info symbol $pc",
        "delete", "kill"], elf=image)
    p.wait(timeout=300)
    # Back out of a function, in a session of its own: from inside it, with no breakpoint left at
    # its entry (one there stops the way back, as GDB does). Its first call here is entered by the
    # call (where an interrupt is taken at a function's first instruction, the instruction before
    # it is the handler's return, and GDB goes back into the handler).
    p2, port2 = start_held(emu, image, os.path.join(out_dir, "gdb-reverse-finish"), 3000)
    out += gdb(port2, [
        "break *'tw::STM32F4TouchController::sampleTouch(long&, long&)'", "continue", "delete",
        "stepi", "stepi", "reverse-finish", "echo @@finished\n", "bt 1", "kill"], elf=image)
    p2.wait(timeout=300)
    assert "does not support" not in out, out
    s = sections(out)
    assert "No more reverse-execution history." in s["start"], s["start"]
    first = s["first"].split("= ")[1].split()[0]
    second = s["second"].split("= ")[1].split()[0]
    assert first != second, (first, second)
    assert s["back"].split("= ")[1].split()[0] == first, s["back"]
    assert "tw::HAL::tick" in s["back"], s["back"]
    # Forwards again: every register, the stack, the counter and SDRAM as they were.
    # (GDB numbers every value it prints: compare the values, not their numbers.)
    def values(text):
        return re.sub(r"^\$\d+ = ", "", text, flags=re.M)
    second_state = values(s["second"].split("\n", 1)[1])
    again_differs = values(s["again"]) != second_state
    # Back to the store before: the value it found there, shown as GDB shows a change.
    now, back = s["watched"].split("= ")[-1].split()[0], s["rewatched"].split("= ")[-1].split()[0]
    assert back != now, f"reverse-continue did not reach the write before ({now} -> {back})"
    assert f"Old value = {now}" in s["rewatched"] and f"New value = {back}" in s["rewatched"], s["rewatched"]
    assert s["handler"].strip().splitlines()[0].endswith("0x68"), s["handler"]  # LTDC: IRQ 88, exception 104
    assert "LTDC_IRQHandler" not in s["interrupted"], s["interrupted"]
    assert "tw::HAL::tick" in s["finished"], s["finished"]
    assert not again_differs, f"forwards again differs:\n{s['again']}\nfrom\n{second_state}"


def case_reverse_probe(emu, probe, out):
    # Backwards and forwards again over a counter's stores (a probe of the CPU alone): each write
    # found again in both directions, the live run going on after the end of history, the
    # firmware's output written once.
    p, port = start_held(emu, probe, os.path.join(out, "gdb-reverse-probe"), 2000)
    out = gdb(port, [
        "watch counter", "continue", "continue", "continue", "echo @@back\n", "reverse-continue", "p counter",
        "p/x $pc", "echo @@stepped\n", "reverse-stepi", "p/x $pc", "stepi", "p/x $pc",
        "echo @@forward\n", "continue", "continue", "p counter",
        "delete", "echo @@start\n", "reverse-continue", "p counter", "continue"], elf=probe)
    p.wait(timeout=60)
    assert "does not support" not in out, out
    s = sections(out)
    for e in ["Old value = 3", "New value = 2", "$1 = 2"]:
        assert e in s["back"], s["back"]
    pcs = [l.split("= ")[1] for l in s["stepped"].splitlines() if l.startswith("$")]
    assert len(pcs) == 2 and pcs[0] != s["back"].split("$2 = ")[1].split()[0] and pcs[1] != pcs[0], s["stepped"]
    assert "Old value = 2" in s["forward"] and "New value = 3" in s["forward"], s["forward"]
    assert "Old value = 3" in s["forward"] and "New value = 4" in s["forward"], s["forward"]
    assert "No more reverse-execution history." in s["start"] and "= 0" in s["start"], s["start"]
    stdout = p.stdout.read()
    assert stdout == "counted 10\nstack kept\n", stdout
    assert p.returncode == 0, p.stderr.read()


def case_reverse_outputs(emu, image, out):
    # The waveform and the timeline while going back and forwards over history and ending the run
    # in it: what a replay runs again is not written again (every task and handler span is written
    # when it ends, so their ends never go back, and no waveform change comes late), and the files
    # are completed though the run ends while outputs are muted.
    d = os.path.join(out, "gdb-reverse-outputs")
    p, port = start_held(emu, image, d, 600, ["--vcd", "w.vcd", "--timeline", "t.json"])
    out = gdb(port, ["break LTDC_IRQHandler", "continue", "continue", "continue", "reverse-continue", "kill"],
              elf=image)
    p.wait(timeout=300)
    err = p.stderr.read()
    # Three hits forwards and the second again backwards: a hit at a handler's entry is reached
    # again at the handler (the entry adds no instruction, so its count alone lands before it).
    assert out.count("Breakpoint 1, LTDC_IRQHandler") == 4 and "does not support" not in out, out
    assert "went another way" not in err, err
    with open(os.path.join(d, "t.json")) as f:
        events = json.load(f)["traceEvents"]
    end = 0.0
    for e in events[:-1]:  # the last is the running task's span, cut where the run ends (in the past)
        if e.get("ph") == "X" and e.get("tid") in (1, 2):
            stop = float(e["ts"]) + float(e["dur"])
            assert stop >= end - 0.001, f"a span written again by a replay: {e} after one ending at {end}"
            end = max(end, stop)
    assert end > 0, events[:10]
    with open(os.path.join(d, "w.vcd")) as f:
        vcd = f.read()
    stamps = re.findall(r"\n#([0-9]+)\n", vcd)
    assert vcd.endswith("\n") and stamps and int(stamps[-1]) >= end * 1000 - 1, (end, vcd[-200:])
    assert "later than the reorder window" not in err, err


# The cases on the board image skip (77) where it has not been built; the probe images are built
# with the tests.
BOARD_CASES = {"emu": case_emu, "reverse-outputs": case_reverse_outputs, "reverse": case_reverse}
PROBE_CASES = {"watch": case_watch, "reverse-probe": case_reverse_probe}
if CASE == "fake":
    case_fake(sys.argv[3])
elif CASE in BOARD_CASES:
    if not os.path.exists(sys.argv[4]):
        print(f"no board image at {sys.argv[4]} (build the target preset): skipped")
        sys.exit(77)
    BOARD_CASES[CASE](sys.argv[3], sys.argv[4], sys.argv[5])
else:
    PROBE_CASES[CASE](sys.argv[3], sys.argv[4], sys.argv[5])
print(f"{CASE}: ok")
