"""Mel-frequency cepstra computed as the recogniser computes them at run time from the options
of conf/mfcc.conf: 25 ms frames every 10 ms with whole frames only, no dither, the mean of each
frame removed, pre-emphasis 0.97, the 0.85 power of a Hann window, a 512-point spectrum, 23
triangular mel bins from 20 Hz to 8 kHz, the log floored at float epsilon, 13 cepstra of the
orthonormal DCT-II and a sine lifter of 22.
"""

import numpy as np

FRAME_LENGTH = 400
FRAME_SHIFT = 160
FFT_SIZE = 512
NUM_MEL_BINS = 23
NUM_CEPS = 13
LOW_FREQ_HZ = 20.0
HIGH_FREQ_HZ = 8000.0
PREEMPHASIS = 0.97
LIFTER = 22.0
SAMPLE_RATE = 16000

CONF_LINES = [
    "--sample-frequency=%d" % SAMPLE_RATE,
    "--use-energy=false",
    "--dither=0",
    "--num-mel-bins=%d" % NUM_MEL_BINS,
    "--num-ceps=%d" % NUM_CEPS,
    "--low-freq=%g" % LOW_FREQ_HZ,
    "--cepstral-lifter=%g" % LIFTER,
]


def _mel(f):
    return 1127.0 * np.log(1.0 + f / 700.0)


def _mel_matrix():
    bins = FFT_SIZE // 2
    freqs = np.arange(bins) * (SAMPLE_RATE / FFT_SIZE)
    mel = _mel(freqs)
    lo, hi = _mel(LOW_FREQ_HZ), _mel(HIGH_FREQ_HZ)
    delta = (hi - lo) / (NUM_MEL_BINS + 1)
    m = np.zeros((FFT_SIZE // 2 + 1, NUM_MEL_BINS))
    for b in range(NUM_MEL_BINS):
        left, center, right = lo + b * delta, lo + (b + 1) * delta, lo + (b + 2) * delta
        inside = (mel > left) & (mel < right)
        up = (mel - left) / (center - left)
        down = (right - mel) / (right - center)
        m[:bins, b] = np.where(inside, np.where(mel <= center, up, down), 0.0)
    return m


def _dct_matrix():
    n = NUM_MEL_BINS
    k = np.arange(NUM_CEPS)[:, None]
    j = np.arange(n)[None, :]
    d = np.sqrt(2.0 / n) * np.cos(np.pi / n * (j + 0.5) * k)
    d[0, :] = np.sqrt(1.0 / n)
    return d.T


_WINDOW = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(FRAME_LENGTH) / (FRAME_LENGTH - 1))) ** 0.85
_MEL = _mel_matrix()
_DCT = _dct_matrix()
_LIFT = 1.0 + 0.5 * LIFTER * np.sin(np.pi * np.arange(NUM_CEPS) / LIFTER)
_EPS = float(np.finfo(np.float32).eps)


def mfcc(samples):
    """(frames, 13) float32 cepstra of a signal given in 16-bit units."""
    x = np.asarray(samples, dtype=np.float64)
    if x.size < FRAME_LENGTH:
        return np.zeros((0, NUM_CEPS), dtype=np.float32)
    n = 1 + (x.size - FRAME_LENGTH) // FRAME_SHIFT
    idx = np.arange(FRAME_LENGTH)[None, :] + FRAME_SHIFT * np.arange(n)[:, None]
    frames = x[idx]
    frames = frames - frames.mean(axis=1, keepdims=True)
    emph = frames.copy()
    emph[:, 1:] -= PREEMPHASIS * frames[:, :-1]
    emph[:, 0] -= PREEMPHASIS * frames[:, 0]
    emph *= _WINDOW
    power = np.abs(np.fft.rfft(emph, FFT_SIZE, axis=1)) ** 2
    energies = np.maximum(power @ _MEL, _EPS)
    ceps = np.log(energies) @ _DCT
    return (ceps * _LIFT).astype(np.float32)
