#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora, one file per kind of host
behaviour, each in the input layout described at the top of its fuzzer:
tests/fuzz/corpus/ (VST 2, host_actions_fuzzer.cpp), corpus-clap/
(clap_fuzzer.cpp) and corpus-lv2/ (lv2_fuzzer.cpp). Run it again after
changing a layout."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

EFF_CLOSE, EFF_SET_PROGRAM, EFF_GET_PROGRAM = 1, 2, 3
EFF_SET_PROGRAM_NAME, EFF_GET_PROGRAM_NAME = 4, 5
EFF_SET_SAMPLE_RATE, EFF_SET_BLOCK_SIZE, EFF_MAINS_CHANGED = 10, 11, 12
REPLACING, ADDING, REPLACING_IN_PLACE, ADDING_IN_PLACE = 3, 4, 5, 6


def dispatch(opcode, index=0, value=0, opt=0.0, text=b"", filler=0):
    return (bytes([0, opcode & 0xFF]) + struct.pack("<iqf", index, value, opt)
            + bytes([len(text)]) + text + bytes([filler]))


def block(call, n, coded, pattern):
    head = bytes([call]) + struct.pack("<H", n) + bytes([1 if coded else 0, len(pattern) - 1])
    if coded:
        return head + bytes(pattern)
    return head + b"".join(struct.pack("<I", bits) for bits in pattern)


def voice_bytes(count):
    """A coded voice-like pattern: harmonics of 150 Hz at 44.1 kHz."""
    out = []
    for i in range(count):
        v = sum(math.sin(2 * math.pi * 150 * h * i / 44100) / h for h in range(1, 5)) / 2.1
        out.append(max(16, min(255, int(round(136 + 110 * v)))))
    return out


VOICE = voice_bytes(256)

seeds = {
    "programs_and_blocks": b"".join(
        dispatch(EFF_SET_PROGRAM, value=p) + block(REPLACING, 1000 + 97 * p, True, VOICE)
        + block(ADDING_IN_PLACE, 441, True, VOICE) for p in range(8)),
    "bad_samples": dispatch(EFF_SET_PROGRAM, value=7) + b"".join(
        block(call, n, True, VOICE[:40] + list(range(11)) + VOICE[40:80])
        for call, n in [(REPLACING, 1), (REPLACING, 2), (ADDING, 3), (REPLACING_IN_PLACE, 2719),
                        (REPLACING, 2720), (ADDING_IN_PLACE, 4096), (REPLACING, 20000)]),
    "program_names": b"".join(
        dispatch(EFF_SET_PROGRAM, value=p) + dispatch(EFF_SET_PROGRAM_NAME, text=b"A" * 255, filler=0x41)
        + dispatch(EFF_GET_PROGRAM_NAME) + dispatch(op, index=p) for p, op in zip(range(8), [6, 7, 8, 6, 7, 8, 6, 7]))
        + dispatch(EFF_SET_PROGRAM_NAME, text=b"exactly twenty-three ch", filler=0)
        + dispatch(EFF_GET_PROGRAM_NAME),
    "close_and_reopen": block(REPLACING, 3000, True, VOICE) + dispatch(EFF_SET_PROGRAM, value=5)
        + block(ADDING, 5000, True, VOICE) + dispatch(EFF_CLOSE) + block(REPLACING, 3000, True, VOICE)
        + dispatch(EFF_MAINS_CHANGED, value=0) + dispatch(EFF_MAINS_CHANGED, value=0)
        + block(REPLACING, 2000, True, VOICE) + dispatch(EFF_MAINS_CHANGED, value=1) + dispatch(EFF_CLOSE),
    "raw_floats": dispatch(EFF_SET_PROGRAM, value=4) + block(REPLACING, 6000, False, [
        0x3F000000, 0x00000001, 0x807FFFFF, 0x7FC00001, 0xFFC00000, 0x7F800000, 0xFF800000,
        0x7149F2CA, 0xF149F2CA, 0x7F7FFFFF, 0x00800000, 0xBF7FFF00]) + block(ADDING, 9000, False, [0x00000001]),
    "host_modes": b"".join(bytes([7, mode]) + dispatch(EFF_SET_PROGRAM, value=mode % 8)
                           + block(REPLACING, 2048, True, VOICE) for mode in range(16)),
    "rates_and_parameters": b"".join(
        dispatch(EFF_SET_SAMPLE_RATE, opt=rate) + dispatch(EFF_SET_BLOCK_SIZE, value=size)
        + bytes([1]) + struct.pack("<if", size, 0.5) + bytes([2]) + struct.pack("<i", -size)
        + block(REPLACING, size, True, VOICE)
        for rate, size in [(8000.0, 0), (22050.0, 1), (44100.0, 32), (48000.0, 512), (96000.0, 2719),
                           (192000.0, 8192), (float("nan"), 3)]),
    "every_opcode": b"".join(dispatch(op, index=op - 40, value=op * 3 - 100, opt=1.5, text=b"xyz", filler=0x78)
                             for op in range(-3, 82) if op != EFF_CLOSE) + block(REPLACING, 4000, True, VOICE),
}


# --- CLAP (clap_fuzzer.cpp) ---------------------------------------------------

C_NEW, C_INIT, C_ACTIVATE, C_DEACTIVATE, C_START, C_STOP, C_RESET, C_PROCESS = range(8)
C_FLUSH, C_LOAD, C_SAVE, C_GET, C_TO_TEXT, C_TO_VALUE, C_LATENCY, C_MODULE, C_MODE, C_PORTS = range(8, 18)
RATE_44100, RATE_48000, RATE_8000, RATE_11025, RATE_ODD, RATE_96000 = range(6)
FRAMES_8192, FRAMES_1, FRAMES_64, FRAMES_2720, FRAMES_0, FRAMES_INT_MAX, FRAMES_UINT_MAX = 0, 1, 4, 7, 9, 11, 13
IN_PLACE, CONSTANT, STRAY_MASK, NO_PORTS, TWO_CHANNELS, TWO_PORTS = 1, 2, 4, 5 << 3, 6 << 3, 7 << 3


def program_value(p):
    """The coded control value that is exactly p / 16 of a program step
    beyond p (fuzz_input.h: (b - 48) / 16)."""
    return bytes([48 + int(p * 16)])


NAN, INF, MINUS_ONE, VALUE_2_5, VALUE_7_9 = bytes([0]), bytes([2]), bytes([13]), bytes([9]), bytes([11])


def raw_value(x):
    return bytes([255]) + struct.pack("<d", x)


def param_event(time_code, value, param=None, flags=0):
    if param is None:
        return bytes([0, time_code]) + value + bytes([flags])
    return bytes([4]) + struct.pack("<I", param) + bytes([time_code]) + value + bytes([flags])


def odd_event(size, type_, time_code, filler=0, space=None, value=NAN, zero_id=False):
    kind = 3 | (4 if space is None else 0) | (8 if zero_id else 0)
    head = bytes([kind, size]) + (b"" if space is None else struct.pack("<H", space)) + bytes([type_, time_code, filler])
    return head + (value if size >= 56 else b"")


def events(*items):
    return bytes([len(items)]) + b"".join(items)


def process(frames, layout=0, pattern=VOICE, evts=b"\x00"):
    """frames: 'max', 'max+1' or a count."""
    head = bytes([C_PROCESS])
    if frames == "max":
        head += bytes([0])
    elif frames == "max+1":
        head += bytes([1])
    else:
        head += bytes([2]) + struct.pack("<H", frames)
    return head + bytes([layout, 1, len(pattern) - 1]) + bytes(pattern) + evts


def activate(rate=RATE_48000, frames=FRAMES_8192, minimum=0):
    return bytes([C_ACTIVATE, rate, frames, minimum])


def load_state(program, version_one=True, chunk=0, end=0, stop=None, tail=b"", cut=None):
    source = 1 | (2 if version_one else 0) | (4 if tail else 0) | (8 if cut is not None else 0)
    out = bytes([C_LOAD, source]) + (b"" if version_one else struct.pack("<I", 2))
    out += bytes([program]) if program < 200 else bytes([200]) + struct.pack("<I", program)
    if tail:
        out += bytes([len(tail) - 1]) + tail
    if cut is not None:
        out += bytes([cut])
    return out + bytes([chunk | end << 4]) + (bytes([stop]) if stop is not None else b"")


def load_raw(data, chunk=0, end=0, stop=None):
    return (bytes([C_LOAD, 0, len(data)]) + data + bytes([chunk | end << 4])
            + (bytes([stop]) if stop is not None else b""))


def save_state(chunk=0, end=0, stop=None):
    return bytes([C_SAVE, chunk | end << 4]) + (bytes([stop]) if stop is not None else b"")


def value_to_text(value, capacity, param=None):
    pid = bytes([0]) if param is None else bytes([224]) + struct.pack("<I", param)
    return bytes([C_TO_TEXT]) + pid + value + bytes([capacity])


def text_to_value_name(program, cut=None, extend=None):
    tail = bytes([128, extend]) if extend is not None else bytes([cut if cut is not None else 64])
    return bytes([C_TO_VALUE, 0, 1, program]) + tail


def text_to_value_raw(text, param=None):
    pid = bytes([0]) if param is None else bytes([224]) + struct.pack("<I", param)
    return bytes([C_TO_VALUE]) + pid + bytes([0, len(text)]) + text


RUNNING = activate() + bytes([C_START])

clap_seeds = {
    "programs_and_blocks": RUNNING + b"".join(
        process(1000 + 97 * p, evts=events(param_event(0, program_value(p)))) + process(441) + bytes([C_LATENCY])
        for p in range(8)),
    "events_in_blocks": RUNNING + process(2000, evts=events(
        param_event(0, program_value(3)), param_event(150, program_value(5)), param_event(100, VALUE_2_5),
        param_event(250, NAN), param_event(0, program_value(1), param=1), param_event(255, INF),
        odd_event(56, 6, 0, value=program_value(7), zero_id=True), odd_event(40, 5, 0, filler=0xFF),
        odd_event(56, 5, 0, space=7, value=program_value(6), zero_id=True), odd_event(0, 5, 0),
        odd_event(200, 5, 120, filler=0x01, value=program_value(4), zero_id=True))) + process(2000) + process(0, evts=events(
            param_event(0, MINUS_ONE), param_event(0, VALUE_7_9), param_event(193, raw_value(1e300)))) + process(3000),
    "flush_reset_restart": RUNNING + process(1500) + bytes([C_STOP, C_FLUSH]) + events(
        param_event(0, program_value(6)), param_event(0, NAN)) + bytes([C_START]) + process(1500) + bytes([C_RESET])
        + process(700) + bytes([C_STOP, C_DEACTIVATE]) + activate(RATE_ODD, FRAMES_2720) + bytes([C_START, C_LATENCY])
        + process("max") + process("max+1") + bytes([C_FLUSH]) + events(param_event(0, program_value(2)))
        + process(64) + bytes([C_RESET, C_RESET]) + process(2720),
    "wrong_states": bytes([C_NEW, 1]) + process(10) + activate() + bytes([C_START, C_FLUSH]) + events(
        param_event(0, program_value(4))) + load_state(4) + save_state() + bytes([C_LATENCY, C_INIT, C_INIT])
        + process(10) + bytes([C_START]) + activate() + activate() + bytes([C_START, C_START]) + process(100)
        + bytes([C_DEACTIVATE]) + process(100) + bytes([C_STOP, C_RESET, C_DEACTIVATE, C_START]) + activate()
        + bytes([C_START]) + process(100) + bytes([C_NEW, 0]) + activate() + bytes([C_START, C_NEW, 2]) + activate()
        + bytes([C_START]) + process(500, evts=events(param_event(0, program_value(7)))),
    "state_streams": load_state(5) + load_state(2, chunk=1) + load_state(6, chunk=5, end=1) + load_state(3, end=2, stop=7)
        + load_state(1, end=3, stop=12) + load_state(9) + load_state(4, version_one=False) + load_state(7, tail=b"\x00")
        + load_state(3, cut=11) + load_state(300) + load_raw(b"") + load_raw(b"Mrvx\x01\x00\x00\x00\x02\x00\x00\x00", chunk=3)
        + load_raw(b"garbage of some length") + save_state() + save_state(chunk=1) + save_state(chunk=5)
        + save_state(end=1, stop=4) + save_state(end=2, stop=0) + save_state(end=2, stop=12) + RUNNING
        + load_state(6) + process(1000) + save_state(chunk=3) + bytes([C_GET, 0, C_LATENCY]),
    "texts": b"".join(value_to_text(program_value(p), 64) for p in range(8)) + b"".join(
        value_to_text(v, cap) for v in (VALUE_2_5, NAN, INF, MINUS_ONE, program_value(7.5), raw_value(1e300))
        for cap in (0, 1, 2, 5, 64)) + value_to_text(program_value(1), 64, param=1)
        + b"".join(text_to_value_name(p) + text_to_value_name(p, cut=3) + text_to_value_name(p, extend=0x21)
                   for p in range(8))
        + text_to_value_raw(b"3") + text_to_value_raw(b"8") + text_to_value_raw(b"") + text_to_value_raw(b"\xff\xfe")
        + text_to_value_raw(b"0", param=2) + bytes([C_GET, 224, 1, 0, 0, 0, C_GET, 0]),
    "bad_samples": RUNNING + b"".join(
        process(n, layout, VOICE[:40] + list(range(11)) + VOICE[40:80])
        for n, layout in [(1, 0), (2, IN_PLACE), (3, CONSTANT), (2719, IN_PLACE | CONSTANT), (2720, STRAY_MASK),
                          (4096, 0), (8192, IN_PLACE), (0, NO_PORTS), (100, NO_PORTS), (100, TWO_CHANNELS),
                          (100, TWO_PORTS), (9000, 0)]) + process(3000, CONSTANT, [0]),
    "module_and_ports": bytes([C_MODULE, 0, C_MODULE, 3]) + b"".join(
        bytes([C_MODULE, kind, len(name)]) + name
        for kind, name in [(1, b"dev.morvox.morvox"), (1, b"dev."), (2, b"clap.params"), (2, b"clap")])
        + b"".join(bytes([C_PORTS, d]) + struct.pack("<I", i) for d in (0, 1) for i in (0, 1, 0xFFFFFFFF))
        + bytes([C_LATENCY]),
    "rates_and_limits": b"".join(
        activate(rate, frames, minimum) + bytes([C_START])
        + process("max" if frames in (FRAMES_1, FRAMES_64) else 500, evts=events(param_event(0, program_value(rate % 8))))
        + process("max+1" if frames in (FRAMES_1, FRAMES_64) else 1000) + bytes([C_LATENCY, C_STOP, C_DEACTIVATE])
        for rate, frames, minimum in [(RATE_8000, FRAMES_1, 0), (RATE_11025, FRAMES_64, 1), (RATE_96000, FRAMES_0, 2),
                                      (8, FRAMES_INT_MAX, 0), (10, FRAMES_8192, 0), (12, FRAMES_8192, 0),
                                      (13, FRAMES_UINT_MAX, 0), (15, FRAMES_64, 0), (6, 12, 0), (7, 5, 2)])
        + bytes([C_MODE, 1]) + RUNNING + process(2000) + bytes([C_MODE, 14]) + process(2000) + process("max"),
}

# --- LV2 (lv2_fuzzer.cpp) -----------------------------------------------------

L_NEW, L_CONNECT, L_PROGRAM, L_ACTIVATE, L_DEACTIVATE, L_RUN, L_CLEANUP, L_MODE, L_EXTENSION, L_DESCRIPTOR = range(10)
IN, OUT, PROGRAM, LATENCY = range(4)
NOTHING, OWN, SHARED = range(3)


def lv2_run(n, slot=0, pattern=VOICE, coded=True):
    if n == 0:
        size = bytes([0])
    elif n <= 20000:
        size = bytes([1]) + struct.pack("<H", n)
    else:
        size = bytes([200]) + struct.pack("<I", n)
    body = bytes(pattern) if coded else b"".join(struct.pack("<I", bits) for bits in pattern)
    return bytes([L_RUN, slot]) + size + bytes([1 if coded else 0, len(pattern) - 1]) + body


def lv2_program(value, slot=0):
    if isinstance(value, float):
        return bytes([L_PROGRAM, slot, 1]) + struct.pack("<f", value)
    return bytes([L_PROGRAM, slot, 0]) + value


lv2_seeds = {
    "programs_and_blocks": b"".join(lv2_program(program_value(p)) + lv2_run(1000 + 97 * p) + lv2_run(441) for p in range(8)),
    "port_values": b"".join(lv2_program(v) + lv2_run(n) for v, n in [
        (VALUE_2_5, 100), (NAN, 100), (INF, 50), (MINUS_ONE, 0), (raw_value(1e300), 10), (program_value(7.5), 10),
        (-0.0, 10), (float("-inf"), 1), (3.4e38, 1), (1e-45, 1), (6.4999995, 2), (bytes([31]), 3)]),
    "block_sizes": b"".join(lv2_run(n) for n in (0, 1, 2, 3, 159, 160, 2719, 2720, 2721, 20000, 40000)),
    "largest_block": lv2_run(70000),
    "bad_samples": lv2_program(program_value(7)) + lv2_run(3000, pattern=VOICE[:40] + list(range(11)) + VOICE[40:80])
        + lv2_run(2000, pattern=[0x7FC00001, 0x7F800000, 0x00000001, 0x7F7FFFFF, 0x3F000000], coded=False),
    "connections": bytes([L_CONNECT, 0, OUT, SHARED]) + lv2_run(1000) + bytes([L_CONNECT, 0, IN, NOTHING]) + lv2_run(500)
        + bytes([L_CONNECT, 0, IN, OWN, L_CONNECT, 0, OUT, NOTHING]) + lv2_run(500) + bytes([L_CONNECT, 0, OUT, OWN])
        + bytes([L_CONNECT, 0, PROGRAM, NOTHING]) + lv2_program(program_value(5)) + lv2_run(700)
        + bytes([L_CONNECT, 0, PROGRAM, OWN, L_CONNECT, 0, LATENCY, NOTHING]) + lv2_run(700)
        + bytes([L_CONNECT, 0, LATENCY, OWN]) + lv2_run(0),
    "life_cycle": lv2_run(2000) + bytes([L_DEACTIVATE, 0, L_ACTIVATE, 0]) + lv2_run(2000)
        + bytes([L_DEACTIVATE, 0]) + lv2_run(100) + bytes([L_ACTIVATE, 0, L_ACTIVATE, 0]) + lv2_run(100)
        + bytes([L_CLEANUP, 0]) + lv2_run(100) + bytes([L_NEW, 0, 2, 1, L_ACTIVATE, 0]) + lv2_run(100)
        + bytes([L_NEW, 1, 5, 0, L_ACTIVATE, 1]) + lv2_program(program_value(3), 1) + lv2_run(3000, 1) + lv2_run(3000, 0)
        + bytes([L_CLEANUP, 0, L_NEW, 0, 10, 0, L_NEW, 0, 12, 0, L_NEW, 0, 14, 0, L_ACTIVATE, 0]) + lv2_run(500),
    "host_calls": bytes([L_MODE, 1]) + lv2_run(1000) + bytes([L_MODE, 14]) + lv2_run(1000)
        + bytes([L_EXTENSION, 5]) + b"state" + bytes([L_EXTENSION, 0]) + bytes([L_DESCRIPTOR]) + struct.pack("<I", 0)
        + bytes([L_DESCRIPTOR]) + struct.pack("<I", 1) + bytes([L_DESCRIPTOR]) + struct.pack("<I", 0xFFFFFFFF),
}

for folder, corpus in (("corpus", seeds), ("corpus-clap", clap_seeds), ("corpus-lv2", lv2_seeds)):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in corpus.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
        print(f"{folder}/{name}: {len(data)} bytes")
