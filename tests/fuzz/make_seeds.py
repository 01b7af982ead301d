#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (tests/fuzz/corpus/), one file per kind of
host behaviour, in the input layout described at the top of
host_actions_fuzzer.cpp. Run it again after changing that layout."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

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

os.makedirs(CORPUS, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")
