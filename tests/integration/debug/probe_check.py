#!/usr/bin/env python3
"""Reads the simulator's waveform (--vcd) and timeline (--timeline) back and checks them against the
board's own traces and timing. Usage: probe_check.py PROGRAM OUTPUT_DIR CASE [IMAGE]; PROGRAM is
tarnwick-sim, or tarnwick-emu with the board IMAGE; each CASE is one CTest entry."""
import json
import os
import re
import shutil
import subprocess
import sys

SIM, OUT, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
IMAGE = sys.argv[4:]
if IMAGE and not os.path.exists(IMAGE[0]):
    print(f"no board image at {IMAGE[0]} (build the target preset): skipped")
    sys.exit(77)

# A tap on the button and a drag of the slider, so that frames are drawn after the start screen.
TOUCH_SCRIPT = """500 touch 400 335
1000 release
1200 touch 102 410
1400 touch 420 410
1600 touch 600 410
1800 release
2100 quit
"""


def run(name, args, script=None):
    """Runs the simulator headless in a fresh directory; returns the directory."""
    d = os.path.join(OUT, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if script is not None:
        with open(os.path.join(d, "script.txt"), "w") as f:
            f.write(script)
        args = ["--script", "script.txt"] + args
    p = subprocess.run([SIM, "--headless"] + args + IMAGE, cwd=d, capture_output=True, text=True)
    assert p.returncode == 0, f"{name}: exit status {p.returncode}: {p.stderr}"
    return d


def read_vcd(path):
    """Signal names by code and the value changes in file order as (time ns, code, value)."""
    names, changes = {}, []
    t = None
    with open(path) as f:
        text = f.read()
    header, _, body = text.partition("$enddefinitions $end")
    for m in re.finditer(r"\$var (\w+) (\d+) (\S+) (\S+) \$end", header):
        names[m.group(3)] = m.group(4)
    assert "$timescale 1 ns $end" in header
    for line in body.split("\n"):
        if not line or line.startswith("$"):
            continue
        if line[0] == "#":
            nt = int(line[1:])
            assert t is None or nt > t, f"time stamps not increasing: {t} then {nt}"
            t = nt
        elif line[0] in "01xz":
            changes.append((t, line[1:], line[0]))
        elif line[0] in "sb":
            value, code = line[1:].split(" ")
            changes.append((t, code, value))
        else:
            raise AssertionError(f"unexpected VCD line {line!r}")
    return names, changes


def signal(names, changes, name):
    """[(t, value)] of one signal."""
    code = next(c for c, n in names.items() if n == name)
    return [(t, v) for t, c, v in changes if c == code]


def decode_i2c(names, changes):
    """Transactions in the form of the I2C trace ("I2C2 W 0x5D 80 47"), from the bus levels alone:
    START / repeated START is SDA falling while SCL is high, STOP SDA rising while SCL is high, a bit
    is SDA at the rising edge of SCL. Also returns the times of the nine SCL rising edges of each byte."""
    scl_code = next(c for c, n in names.items() if n == "i2c2_scl")
    sda_code = next(c for c, n in names.items() if n == "i2c2_sda")
    scl = sda = "1"
    out, line, bits, rises, byte_rises = [], None, [], [], []
    reading, first = False, True

    def finish(suffix=""):
        nonlocal line
        if line is not None:
            out.append(line + suffix)
        line = None

    for t, c, v in changes:
        if c == scl_code:
            if scl == "0" and v == "1":
                bits.append(sda)
                rises.append(t)
                if len(bits) == 9:
                    byte_rises.append(rises[-9:])
                    value = int("".join(bits[:8]), 2)
                    ack = bits[8] == "0"
                    if first:
                        reading = (value & 1) == 1
                        line = f"I2C2 {'R' if reading else 'W'} 0x{value >> 1:02X}" + ("" if ack else " NACK")
                        first = False
                    elif reading:
                        line += f" {value:02X}" + ("" if ack else "~")
                    else:
                        line += f" {value:02X}" + ("" if ack else " NACK")
                    bits = []
            scl = v
        elif c == sda_code:
            if scl == "1" and v != sda:
                # The clock pulse that carries a START or STOP is no data bit.
                assert len(bits) <= 1, f"START or STOP inside a byte at {t} ns"
                if bits:
                    rises.pop()
                bits = []
                if v == "0":
                    finish(" (restart)")
                    first, line = True, None
                else:
                    finish()
            sda = v
    return out, byte_rises


def traced_i2c(trace_path):
    with open(trace_path) as f:
        return [l.split("I2C: ", 1)[1] for l in f.read().split("\n") if re.search(r"I2C: I2C2 [RW] ", l)]


def case_i2c():
    # The bus as decoded from the waveform is the bus as traced, for the normal boot and with faults.
    table = [
        ("boot", []),
        ("address-nack", ["--fault", "i2c-nack=3"]),
        ("gt911", ["--touch-chip", "gt911"]),
    ]
    for name, extra in table:
        d = run("i2c-" + name, ["--run-ms", "700", "--vcd", "w.vcd", "--vcd-signals", "i2c", "--trace", "i2c",
                                "--trace-file", "trace.txt"] + extra)
        names, changes = read_vcd(os.path.join(d, "w.vcd"))
        decoded, rises = decode_i2c(names, changes)
        traced = traced_i2c(os.path.join(d, "trace.txt"))
        assert traced, name
        assert decoded == traced, f"{name}: waveform and trace differ:\n{decoded[:6]}\n{traced[:6]}"
        if name == "address-nack":
            assert any(l.endswith(" NACK") for l in decoded), decoded
    # The GT9157 boot in detail: configuration write to 0x8047 (0xBA on the wire) and status reads
    # of 0x814E, each a START ... STOP of its own.
    d = os.path.join(OUT, "i2c-boot")
    names, changes = read_vcd(os.path.join(d, "w.vcd"))
    decoded, rises = decode_i2c(names, changes)
    config = [l for l in decoded if l.startswith("I2C2 W 0x5D 80 47 ")]
    assert config, decoded
    # 0x8047..0x80FE, the checksum at 0x80FF and the refresh flag at 0x8100, after the register address.
    assert len(config[0].split()) == 3 + 2 + 186, config[0]
    status = [i for i, l in enumerate(decoded) if l == "I2C2 W 0x5D 81 4E"]
    assert status and all(decoded[i + 1].startswith("I2C2 R 0x5D ") for i in status), decoded
    # 100 kHz: SCL rises every 10 us inside a byte.
    gaps = [b - a for byte in rises for a, b in zip(byte, byte[1:])]
    assert gaps and all(9990 <= g <= 10010 for g in gaps), sorted(set(gaps))[:5]
    assert signal(names, changes, "i2c2_sda")[0][1] == "1" and signal(names, changes, "i2c2_scl")[0][1] == "1"


def edges(sig, level):
    return [t for (t, v), (_, p) in zip(sig[1:], sig) if v == level and p != level]


def case_ltdc():
    # Long enough for several line interrupts after the task arms them, at the emulator's boot time.
    d = run("ltdc", ["--run-ms", "700", "--vcd", "w.vcd", "--vcd-signals", "ltdc"])
    names, changes = read_vcd(os.path.join(d, "w.vcd"))
    vs = edges(signal(names, changes, "ltdc_vsync"), "0")
    hs = edges(signal(names, changes, "ltdc_hsync"), "0")
    de = signal(names, changes, "ltdc_de")
    fall, rise = edges(de, "0"), edges(de, "1")
    # 869 clocks x 526 lines at 9 MHz: 50.788 ms a frame, 96.556 us a line.
    periods = [b - a for a, b in zip(vs, vs[1:])]
    assert len(periods) >= 5 and all(abs(p - 50788222) <= 2 for p in periods), periods
    lines = [b - a for a, b in zip(hs, hs[1:])]
    assert all(abs(p - 96556) <= 2 for p in lines), sorted(set(lines))[:4]
    # The data enable (active low, as the board configures it): 480 lines a frame, 800 clocks each.
    assert len([e for e in fall if vs[1] <= e < vs[2]]) == 480
    widths = {next(r for r in rise if r > f) - f for f in fall[:-1]}
    assert widths and all(abs(w - 88889) <= 2 for w in widths), widths
    fb = signal(names, changes, "ltdc_layer1_address")
    assert any(v == "0xD0000000" for _, v in fb), fb

    # The firmware's line interrupt, lines counted from the frame's vertical sync in line periods:
    # the vertical-sync interrupt comes two lines before the active area (the line the port takes
    # from the back-porch register, the board's 22), the porch interrupt one line before the active
    # area's last line (502), and once armed they alternate.
    period = (hs[-1] - hs[0]) / (len(hs) - 1)

    def line_at(t, at_line_start):
        n = (t - max(v for v in vs if v <= t)) / period
        return round(n) if at_line_start else int(n)

    first = line_at(min(t for t in fall if t > vs[2]), False)
    last = line_at(max(t for t in rise if vs[2] < t < vs[3]), False)
    assert (first, last) == (24, 503), (first, last)
    flag = signal(names, changes, "ltdc_line_irq")
    # Flags that rose before the task armed the interrupt (arming clears them) are not the port's.
    armed = edges(flag, "0")[0]
    irq = [line_at(t, True) for t in edges(flag, "1") if t > armed]
    assert len([n for n in irq if n == first - 2]) >= 3, irq
    assert set(irq) == {first - 2, last - 1}, irq
    assert all(a != b for a, b in zip(irq, irq[1:])), irq


def case_timeline():
    d = run("timeline", ["--timeline", "t.json"], TOUCH_SCRIPT)
    with open(os.path.join(d, "t.json")) as f:
        events = json.load(f)["traceEvents"]
    for e in events:
        assert e["ph"] in "XiM" and "pid" in e and "tid" in e, e
    spans = lambda n: sorted((e["ts"], e["ts"] + e["dur"]) for e in events if e["ph"] == "X" and e["name"] == n)
    shown = sorted((e["ts"], e["args"]["layer1"]) for e in events if e["name"] == "new frame shown")
    draws = sorted((e["ts"], e["ts"] + e["dur"], e["args"]["frame buffer"]) for e in events if e["name"] == "draw")
    dma = [(e["ts"], e["ts"] + e["dur"]) for e in events if e["ph"] == "X" and e.get("tid") == 4]
    assert len(shown) >= 3, shown
    # One draw pass per frame shown (the last swap of the run may not be on the glass yet): the k-th
    # draw ends before the k-th frame shown starts, wrote the buffer that frame shows, and used the
    # blitter.
    assert len(draws) in (len(shown), len(shown) + 1), (draws, shown)
    for (start, end, buffer), (at, layer1) in zip(draws, shown):
        assert end < at and buffer == layer1, ((start, end, buffer), (at, layer1))
        assert any(start <= a and b <= end + 1 for a, b in dma), (start, end)
    for a, b in zip(draws, draws[1:]):
        assert a[1] <= b[0], (a, b)
    # The tap is a click, the slider move a drag; the chip's reports are samples while touched.
    assert [n for n in ("click", "drag") if spans(n)] == ["click", "drag"]
    (click,) = spans("click")
    assert abs(click[0] - 500000) < 1000 and abs(click[1] - 1000000) < 1000, click
    samples = [(e["ts"], e["args"]["points"]) for e in events if e["name"] == "sample"]
    assert any(click[0] < t < click[1] and p == 1 for t, p in samples), samples
    # The lift-off report comes with the next sample: every second frame, 101.6 ms.
    assert any(click[1] < t < click[1] + 102000 and p == 0 for t, p in samples), samples
    assert spans("defaultTask") and spans("IDLE") and spans("LTDC"), "task and handler spans"
    vs = sorted(e["ts"] for e in events if e["name"] == "vsync")
    assert all(abs((b - a) - 50788.222) < 0.01 for a, b in zip(vs[1:], vs[2:])), vs[:4]


def case_repeat():
    files = []
    for i in (1, 2):
        d = run(f"repeat-{i}", ["--vcd", "w.vcd", "--timeline", "t.json"], TOUCH_SCRIPT)
        files.append([open(os.path.join(d, n), "rb").read() for n in ("w.vcd", "t.json")])
    assert files[0][0] == files[1][0], "waveforms of two runs differ"
    assert files[0][1] == files[1][1], "timelines of two runs differ"
    assert len(files[0][0]) > 100000


def case_sigrok():
    # A standard decoder reads the default waveform (every group) as the trace shows the bus.
    d = run("sigrok", ["--run-ms", "1500", "--vcd", "boot.vcd", "--trace", "i2c", "--trace-file", "trace.txt"])
    p = subprocess.run(["sigrok-cli", "-I", "vcd:downsample=10", "-i", "boot.vcd", "-P",
                        "i2c:scl=i2c2_scl:sda=i2c2_sda", "-A",
                        "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write"],
                       cwd=d, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    out, line, reading, last = [], None, False, None
    for ann in p.stdout.split("\n"):
        ann = ann.replace("i2c-1: ", "")
        if ann in ("Start", "Start repeat"):
            if line is not None:
                out.append(line + " (restart)")
            line = None
        elif ann.startswith("Address "):
            reading = ann.startswith("Address read")
            line = f"I2C2 {'R' if reading else 'W'} 0x{ann.split(': ')[1]}"
            last = "addr"
        elif ann.startswith("Data "):
            line += " " + ann.split(": ")[1]
            last = "data"
        elif ann == "NACK":
            line += "~" if (reading and last == "data") else " NACK"
        elif ann == "Stop":
            out.append(line)
            line = None
    traced = traced_i2c(os.path.join(d, "trace.txt"))
    assert len(traced) > 10 and out == traced, f"sigrok and trace differ:\n{out[:5]}\n{traced[:5]}"


{"i2c": case_i2c, "ltdc": case_ltdc, "timeline": case_timeline, "repeat": case_repeat, "sigrok": case_sigrok}[CASE]()
print(f"{CASE}: ok")
