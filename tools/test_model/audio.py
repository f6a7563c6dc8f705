"""Speech from espeak-ng at 16 kHz, and the noises mixed into the training audio."""

import math
import struct
import subprocess

import numpy as np

SAMPLE_RATE = 16000


def _wav_samples(data):
    """The samples and rate of a 16-bit mono WAV byte string (espeak-ng's streamed output
    leaves the sizes in its header unset, so the data chunk runs to the end)."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("espeak-ng did not write a WAV stream")
    pos = 12
    rate = None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = pos + 8
        if chunk == b"fmt ":
            rate = struct.unpack("<I", data[body + 4:body + 8])[0]
        elif chunk == b"data":
            end = len(data) if size > len(data) - body else body + size
            pcm = data[body:end]
            pcm = pcm[:len(pcm) // 2 * 2]
            return np.frombuffer(pcm, dtype="<i2").astype(np.float64), rate
        pos = body + size + (size & 1)
    raise ValueError("no data chunk in espeak-ng's output")


def _fast_size(n):
    """The smallest length >= n whose only prime factors are 2, 3, 5 and 7 (the transform
    lengths that the FFT handles fastest)."""
    n = max(1, int(n))
    while True:
        m = n
        for p in (2, 3, 5, 7):
            while m % p == 0:
                m //= p
        if m == 1:
            return n
        n += 1


def _respectrum(x, n_in, n_out, pad, gain=None):
    """The clip, padded with silence to n_in samples (pad of them before it) so that its ends
    do not wrap into each other, taken to n_out samples through its spectrum, each output
    frequency's amplitude multiplied by gain(frequencies in Hz) when given."""
    padded = np.zeros(n_in)
    padded[pad:pad + x.size] = x
    keep = n_out // 2 + 1
    spectrum = np.fft.rfft(padded)[:keep]
    if gain is not None:
        spectrum = spectrum * gain(np.arange(spectrum.size) * (SAMPLE_RATE / n_out))
    y = np.fft.irfft(spectrum, n_out) * (n_out / n_in)
    cut = int(round(pad * n_out / n_in))
    return y[cut:cut + int(round(x.size * n_out / n_in))]


def resample(x, rate_in, rate_out=SAMPLE_RATE):
    """Band-limited resampling through the spectrum, exact in rate: the padded length is a
    multiple of the rates' ratio."""
    if rate_in == rate_out or x.size == 0:
        return x
    g = math.gcd(rate_in, rate_out)
    a, b = rate_in // g, rate_out // g
    pad = rate_in // 10
    m = _fast_size(-(-(x.size + 2 * pad) // a))
    return _respectrum(x, a * m, b * m, pad)


def synthesize(text, voice, speed, pitch):
    """espeak-ng's rendering of a text at 16 kHz, as float samples in 16-bit units."""
    out = subprocess.run(
        ["espeak-ng", "--stdout", "-v", voice, "-s", str(speed), "-p", str(pitch), text],
        check=True, capture_output=True).stdout
    samples, rate = _wav_samples(out)
    return resample(samples, rate)


def trim(x, frame=160):
    """The clip without its leading and trailing silence (the speech keeps a 10 ms margin)."""
    n = x.size // frame
    if n == 0:
        return x
    rms = np.sqrt(np.mean(x[:n * frame].reshape(n, frame) ** 2, axis=1))
    loud = np.nonzero(rms > max(20.0, rms.max() * 0.01))[0]
    if loud.size == 0:
        return x[:0]
    start = max(0, (loud[0] - 1) * frame)
    end = min(x.size, (loud[-1] + 2) * frame)
    return x[start:end]


def colour(rng, x):
    """The clip as another throat and another microphone would give it: its spectrum
    stretched or squeezed by up to 15 % (with its duration), often a random equaliser curve,
    and a random spectral tilt."""
    if x.size == 0:
        return x
    warp = rng.uniform(0.85, 1.18)
    pad = SAMPLE_RATE // 10
    n_in = _fast_size(x.size + 2 * pad)
    # Rounding the output length to a fast one moves the warp by well under 1 %.
    n_out = _fast_size(n_in / warp)
    gain = _equaliser(rng) if rng.rand() < 0.6 else None
    y = _respectrum(x, n_in, n_out, pad, gain)
    tilt = rng.uniform(-0.6, 0.6)
    y[1:] += tilt * y[:-1]
    return y


def _equaliser(rng):
    """A random smooth equaliser, as a function of frequency: one to three bands boosted or
    cut (cut deeper than boosted: voices and microphones that lose a formant region are
    common), and sometimes a low-pass roll-off."""
    bands = [(rng.uniform(np.log2(0.2), np.log2(6.5)), rng.uniform(0.15, 0.7),
              rng.uniform(-30.0, 9.0)) for _ in range(rng.randint(1, 4))]
    cutoff = rng.uniform(2500.0, 7000.0) if rng.rand() < 0.3 else None

    def gain(freqs):
        octaves = np.log2(np.maximum(freqs, 50.0) / 1000.0)
        db = np.zeros(freqs.size)
        for centre, width, depth in bands:
            db += depth * np.exp(-0.5 * ((octaves - centre) / width) ** 2)
        if cutoff is not None:
            db -= 24.0 * np.maximum(0.0, np.log2(np.maximum(freqs, 1.0) / cutoff))
        return 10 ** (db / 20.0)

    return gain


def noise(rng, n, loudest=2.6):
    """A background: digital silence, white, low-pass ("rumble") or hum, at a random level
    (RMS up to 10**loudest in 16-bit units)."""
    kind = rng.randint(4)
    if kind == 0:
        return np.zeros(n)
    level = 10 ** rng.uniform(0.3, loudest)
    if kind == 1:
        return rng.normal(0, level, n)
    if kind == 2:
        white = rng.normal(0, 1, n)
        k = rng.randint(4, 40)
        smooth = np.convolve(white, np.ones(k) / np.sqrt(k), mode="same")
        return smooth * level
    t = np.arange(n) / SAMPLE_RATE
    f0 = rng.choice([50.0, 60.0, 100.0])
    return level * (np.sin(2 * np.pi * f0 * t) + 0.3 * np.sin(2 * np.pi * 3 * f0 * t)
                    + 0.2 * rng.normal(0, 1, n))


def to_int16(x):
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)
