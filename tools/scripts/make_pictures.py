"""Measures the built plug-in through morvox-render and draws what it does.

Usage: make_pictures.py MORVOX_RENDER FACTS_JSON OUTPUT_DIR

FACTS_JSON is the product's description as `morvox-facts json` prints it:
the programs, their voices, compressor and gain.

Everything is measured on the audio that comes out of the plug-in, exactly
as a host would play it (44.1 kHz, 512-sample blocks):

  voices.png      magnitude response of the voices without the compressor
                  (and of the program without voice or compressor),
                  estimated from white noise as |cross spectrum| / input
                  spectrum (Welch averages), program gain included;
  compressor.png  the compressor's static curve: steady sines from -60 to
                  0 dBFS through the program with the compressor and no
                  voice (and the plain one for reference), output level
                  against input level.

Also prints the measured numbers (levels, the delay at which each program's
output lines up best with its input).
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

RATE = 44100
BLOCK = 512
PALETTE = ["#d1495b", "#2e86ab", "#edae49", "#66a182"]


class Programs:
    """The programs the pictures need, from the product's description."""

    def __init__(self, facts):
        programs = facts["programs"]
        self.plain = next(p["name"] for p in programs if not p["voice"] and not p["compressor"])
        self.compressed = next(p["name"] for p in programs if not p["voice"] and p["compressor"])
        self.voices = [p for p in programs if p["voice"] and not p["compressor"]]


def write_float_wav(path, samples):
    data = np.asarray(samples, dtype="<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 50 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHHH", 18, 3, 1, RATE, RATE * 4, 4, 32, 0)
    header += b"fact" + struct.pack("<II", 4, len(samples))
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def render(tool, work, program, samples):
    """Runs `samples` through `program`; answers the output as float64."""
    source = os.path.join(work, "in.wav")
    result = os.path.join(work, "out.raw")
    write_float_wav(source, samples)
    subprocess.run([tool, "--program", program, "--block", str(BLOCK), source, result], check=True)
    return np.fromfile(result, dtype="<f4").astype(np.float64)


def welch_response(x, y, lag, size=4096):
    """|Sxy| / Sxx over Hann-windowed half-overlapping segments, with y moved
    back by `lag` samples first (a delay within the segments would otherwise
    read as a loss of level)."""
    y = y[lag:]
    x = x[:len(y)]
    window = np.hanning(size)
    sxx = np.zeros(size // 2 + 1)
    sxy = np.zeros(size // 2 + 1, dtype=complex)
    for start in range(0, len(x) - size, size // 2):
        fx = np.fft.rfft(window * x[start:start + size])
        fy = np.fft.rfft(window * y[start:start + size])
        sxx += np.abs(fx) ** 2
        sxy += fy * np.conj(fx)
    return np.fft.rfftfreq(size, 1.0 / RATE), np.abs(sxy) / sxx


def smooth(freq, h, fraction=12):
    """Power average over 1/`fraction` octave around each frequency."""
    power = h ** 2
    out = np.empty_like(h)
    for i, f in enumerate(freq):
        band = (freq >= f * 2 ** (-0.5 / fraction)) & (freq <= f * 2 ** (0.5 / fraction))
        out[i] = np.sqrt(power[band].mean()) if band.any() else h[i]
    return out


def best_lag(x, y, longest=2000):
    """The delay in samples (to a fraction) at which y lines up best with x."""
    size = 1 << int(np.ceil(np.log2(2 * len(x))))
    c = np.abs(np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)[:longest])
    k = int(np.argmax(c))
    a, b, d = c[k - 1], c[k], c[k + 1]
    return k + 0.5 * (a - d) / (a - 2 * b + d)


def style(ax, title, xlabel, ylabel):
    ax.set_title(title, fontsize=13, fontweight="bold", loc="left")
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.grid(True, which="major", color="#d0d0d0", linewidth=0.8)
    ax.grid(True, which="minor", color="#ececec", linewidth=0.5)
    for side in ("top", "right"):
        ax.spines[side].set_visible(False)


def voices_picture(tool, programs, work, out_dir):
    rng = np.random.default_rng(20240611)
    noise = rng.uniform(-0.1, 0.1, RATE * 20)  # about -25 dBFS RMS
    plain = programs.plain
    colours = {plain: "#888888"}
    labels = {plain: f"{plain} (no voice)"}
    for colour, voice in zip(PALETTE, programs.voices):
        colours[voice["name"]] = colour
        labels[voice["name"]] = f"{voice['voice']} (gain {voice['gain']:g})"
    fig, ax = plt.subplots(figsize=(9, 5), dpi=110)
    print("magnitude response at 44.1 kHz (dB):")
    print("  program        100 Hz   300 Hz     1 kHz     3 kHz     6 kHz   best lag")
    for program in colours:
        y = render(tool, work, program, noise)
        lag = best_lag(noise, y)
        freq, h = welch_response(noise, y, int(round(lag)))
        db = 20 * np.log10(np.maximum(smooth(freq, h), 1e-6))
        keep = freq >= 20
        ax.semilogx(freq[keep], db[keep], color=colours[program], linewidth=2 if program != plain else 1.5,
                    linestyle="-" if program != plain else "--", label=labels[program])
        at = [db[np.argmin(np.abs(freq - f))] for f in (100, 300, 1000, 3000, 6000)]
        print(f"  {program:12s}" + "".join(f"{v:9.1f}" for v in at) + f"   {lag:8.1f}")
    ax.set_xlim(20, 20000)
    ax.set_ylim(-50, 20)
    ax.set_xticks([20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000])
    ax.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
    ax.axvline(RATE * 4 / 11 / 2, color="#555555", linewidth=0.8, linestyle=":")
    ax.text(RATE * 4 / 11 / 2 * 1.06, 18, "internal rate's\nband limit\n(8 kHz)", fontsize=8, color="#555555",
            va="top")
    style(ax, "Morvox voices: magnitude response at 44.1 kHz", "frequency (Hz)", "level (dB, program gain included)")
    ax.legend(loc="upper left", frameon=True, framealpha=0.95)
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, "voices.png"), metadata={"Software": None})
    plt.close(fig)


def compressor_picture(tool, programs, work, out_dir):
    plain, compressed = programs.plain, programs.compressed
    levels = np.arange(-60, 1, 2)
    t = np.arange(RATE * 3) / RATE
    tone = np.sin(2 * np.pi * 1000 * t)
    curves = {}
    for program in (plain, compressed):
        out = []
        for level in levels:
            y = render(tool, work, program, 10 ** (level / 20) * tone)
            steady = y[-RATE:]  # the last second, long after the level settled
            rms = np.sqrt(np.mean(steady ** 2))
            out.append(20 * np.log10(rms * np.sqrt(2)))  # as the peak level of a sine
        curves[program] = np.array(out)
    print("compressor static curve, 1 kHz sine (dBFS in -> dBFS out):")
    for level, off, on in zip(levels, curves[plain], curves[compressed]):
        if level % 10 == 0:
            print(f"  {level:4d} -> {plain} {off:6.1f}   {compressed} {on:6.1f}   ({on - level:+5.1f} dB)")

    fig, (ax, gain) = plt.subplots(1, 2, figsize=(11, 5), dpi=110, gridspec_kw={"width_ratios": [1, 1.15]})
    ax.plot([-60, 0], [-60, 0], color="#bbbbbb", linewidth=1, linestyle=":", label="output = input")
    ax.plot(levels, curves[plain], color="#888888", linewidth=1.5, linestyle="--", label=f"{plain} (compressor off)")
    ax.plot(levels, curves[compressed], color="#d1495b", linewidth=2.2, marker="o", markersize=3.5,
            label=f"{compressed} (compressor on)")
    ax.fill_between(levels, curves[plain], curves[compressed], color="#d1495b", alpha=0.08)
    ax.set_xlim(-60, 0)
    ax.set_ylim(-60, 3)
    ax.set_xticks(range(-60, 1, 10))
    ax.set_yticks(range(-60, 1, 10))
    style(ax, "Output against input", "input level (dBFS, 1 kHz sine)", "output level (dBFS, steady state)")
    ax.legend(loc="lower right", frameon=True, framealpha=0.95)

    gain.axhline(0, color="#bbbbbb", linewidth=1, linestyle=":")
    gain.plot(levels, curves[plain] - levels, color="#888888", linewidth=1.5, linestyle="--",
              label=f"{plain} (compressor off)")
    gain.plot(levels, curves[compressed] - levels, color="#d1495b", linewidth=2.2, marker="o", markersize=3.5,
              label=f"{compressed} (compressor on)")
    gain.set_xlim(-60, 0)
    gain.set_ylim(-12, 12)
    gain.set_xticks(range(-60, 1, 10))
    gain.set_yticks(range(-12, 13, 3))
    style(gain, "Level change", "input level (dBFS, 1 kHz sine)", "output level − input level (dB)")
    gain.text(-59, 10.8, "quiet passages are lifted", fontsize=9, color="#555555", va="top")
    gain.text(-1, -10.8, "loud ones are brought down", fontsize=9, color="#555555", ha="right", va="bottom")
    gain.legend(loc="lower left", frameon=True, framealpha=0.95)
    fig.suptitle("Morvox compressor (measured through the plug-in at 44.1 kHz)", fontsize=13,
                 fontweight="bold", x=0.01, ha="left")
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, "compressor.png"), metadata={"Software": None})
    plt.close(fig)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool, out_dir = sys.argv[1], sys.argv[3]
    with open(sys.argv[2], encoding="utf-8") as f:
        programs = Programs(json.load(f))
    os.makedirs(out_dir, exist_ok=True)
    plt.rcParams.update({"font.size": 10, "axes.titlepad": 10})
    with tempfile.TemporaryDirectory() as work:
        voices_picture(tool, programs, work, out_dir)
        compressor_picture(tool, programs, work, out_dir)


if __name__ == "__main__":
    main()
