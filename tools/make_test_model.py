#!/usr/bin/python3
"""Makes a tiny French speech-recognition model for the tests: whole-word HMMs of the default
command phrases, a garbage word "[unk]" and silence, with a small network trained here on
espeak-ng speech. The result is a model folder that the recognition library loads like a
downloaded one.

Usage: make_test_model.py <out_dir>      builds the model (replacing what is there)
       make_test_model.py --stamp        prints the stamp of the current sources

The stamp (a hash of this generator's sources and of the phrase list) is written to
<out_dir>/stamp, so that a wrapper can skip the work when the folder is up to date. Every
random choice comes from fixed seeds: the same sources give the same model.
"""

import hashlib
import json
import os
import shutil
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# The matrix library's sums come out in an order that depends on its number of threads: a
# fixed number keeps the model the same on every machine. One thread: the products here are
# small (a batch of 512 frames), so a second thread gains little on two idle cores, and on
# busy ones its threads wait for each other at every product (a training epoch took ten times
# longer on two cores shared with other work).
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from test_model import audio, hmm, kaldi_files, mfcc, mlp, phrases  # noqa: E402

PHRASES_FILE = os.path.join(HERE, "..", "tests", "data", "speech_model", "phrases.txt")
WORD_LIST = "/usr/share/dict/french"
SEED = 20240611

# espeak-ng's voice variants applied to French, both synthesisers. Left out: the variants
# that the recognition tests speak with (m8, michel, steph, paul, Andy, edward), the variants
# that are near copies of those (same formant settings: Hugo, Henrique, Diogo, miguel, steph2,
# steph3, robosoft to robosoft6, AnxiousAndy, Lee, edward2), the regional languages
# (fr-BE, fr-CH), and the ones that barely voice (whisper, whisperf, caleb).
VARIANTS = [
    "m1", "m2", "m3", "m4", "m5", "m6", "m7", "f1", "f2", "f3", "f4", "f5",
    "Alex", "Alicia", "Andrea", "Annie", "Denis", "Gene", "Gene2", "Jacky", "Marco", "Mario",
    "Michael", "Mike", "Nguyen", "RicishayMax", "Storm", "UniRobot", "adam", "anika",
    "announcer", "antonio", "aunty", "belinda", "benjamin", "boris", "croak", "david", "ed",
    "grandma", "grandpa", "gustave", "iven", "iven3", "john", "kaukovalta", "klatt", "klatt2",
    "klatt3", "klatt4", "klatt5", "klatt6", "linda", "marcelo", "max", "norbert", "pablo",
    "pedro", "quincy", "rob", "robert", "robosoft7", "sandro", "shelby", "travis", "victor",
    "zac",
]
TRAIN_VOICES = ["fr"] + ["fr+" + v for v in VARIANTS]
TRAIN_SPEEDS = list(range(110, 291, 10))
TRAIN_PITCHES = list(range(0, 100, 5)) + [99]
RENDERS_PER_ITEM = 44
UNK_CLIPS = 480
NOISE_UTTERANCES = 160
SYNTH_WORKERS = 3
ROUNDS = [3, 3, 5]  # training epochs before each re-alignment, and after the last


def source_files():
    files = [os.path.abspath(__file__), os.path.abspath(PHRASES_FILE)]
    pkg = os.path.join(HERE, "test_model")
    files += sorted(os.path.join(pkg, f) for f in os.listdir(pkg) if f.endswith(".py"))
    return files


def stamp():
    h = hashlib.sha256()
    for path in source_files():
        h.update(os.path.basename(path).encode())
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


class Progress:
    def __init__(self):
        self.start = time.monotonic()

    def __call__(self, message):
        print("[%5.1f s] %s" % (time.monotonic() - self.start, message), file=sys.stderr,
              flush=True)


def unknown_words(rng, vocab, count):
    """Random dictionary words that do not sound like the vocabulary's words."""
    with open(WORD_LIST, encoding="utf-8", errors="replace") as f:
        words = [w.strip() for w in f]
    known = {w.lower() for s in vocab.heard_as for w in s.replace("-", " ").split()}
    stems = {w[:-2] for w in known if len(w) >= 5}
    # A word is refused when a stem begins it or when it begins a stem: looked up by prefix
    # rather than compared with every stem (the dictionary holds hundreds of thousands).
    stem_lengths = sorted({len(s) for s in stems})
    stem_prefixes = {s[:k] for s in stems for k in range(1, len(s) + 1)}

    def usable(w):
        lw = w.lower()
        return (3 <= len(w) <= 12 and w.isalpha() and lw not in known
                and lw not in stem_prefixes
                and not any(lw[:k] in stems for k in stem_lengths if k <= len(lw)))

    pool = [w for w in words if usable(w)]
    pick = rng.choice(len(pool), size=count, replace=False)
    return [pool[i] for i in pick]


def render_clips(vocab, rng, log):
    """The training clips: every item under many training voices at several speeds and
    pitches, and runs of one to three unknown words."""
    jobs = []
    for item in vocab.items:
        # The voices in turn, in a shuffled order, so that no voice is heard twice before all
        # were heard once.
        voices = []
        while len(voices) < RENDERS_PER_ITEM:
            voices += [TRAIN_VOICES[i] for i in rng.permutation(len(TRAIN_VOICES))]
        for voice in voices[:RENDERS_PER_ITEM]:
            jobs.append(("item", item.split(), item, voice, int(rng.choice(TRAIN_SPEEDS)),
                         int(rng.choice(TRAIN_PITCHES))))
    words = unknown_words(rng, vocab, UNK_CLIPS * 2)
    pos = 0
    for _ in range(UNK_CLIPS):
        n = int(rng.choice([1, 1, 2, 3]))
        text = " ".join(words[pos:pos + n])
        pos += n
        jobs.append(("unk", [hmm.UNK] * n, text, TRAIN_VOICES[rng.randint(len(TRAIN_VOICES))],
                     int(rng.choice(TRAIN_SPEEDS)), int(rng.choice(TRAIN_PITCHES))))

    def run(job):
        kind, labels, text, voice, speed, pitch = job
        return kind, labels, audio.trim(audio.synthesize(text, voice, speed, pitch))

    with ThreadPoolExecutor(SYNTH_WORKERS) as pool:
        clips = [c for c in pool.map(run, jobs) if c[2].size >= 800]
    log("rendered %d clips" % len(clips))
    return clips


def compose(rng, pieces):
    """An utterance: silence, the pieces separated by short pauses, silence, all over a
    background noise. Returns the samples and the spans of speech with their words."""
    sr = audio.SAMPLE_RATE
    parts, spans = [], []
    pos = int(rng.uniform(0.1, 0.6) * sr)
    parts.append(np.zeros(pos))
    for i, (labels, clip) in enumerate(pieces):
        if i:
            gap = int(rng.uniform(0.05, 0.4) * sr)
            parts.append(np.zeros(gap))
            pos += gap
        clip = audio.colour(rng, clip)
        gain = 10 ** rng.uniform(-0.8, 0.15)
        parts.append(clip * gain)
        spans.append((pos, pos + clip.size, labels))
        pos += clip.size
    parts.append(np.zeros(int(rng.uniform(0.2, 0.8) * sr)))
    x = np.concatenate(parts)
    if rng.rand() < 0.6:
        x = x + audio.noise(rng, x.size)
    return audio.to_int16(x), spans


def build_utterances(clips, rng):
    items = [(c[1], c[2]) for c in clips if c[0] == "item"]
    unks = [(c[1], c[2]) for c in clips if c[0] == "unk"]
    utts = []
    for labels, clip in items * 2:
        pieces = [(labels, clip)]
        r = rng.rand()
        if r < 0.3:
            pieces.insert(0, unks[rng.randint(len(unks))])
        elif r < 0.4:
            pieces.append(unks[rng.randint(len(unks))])
        utts.append(compose(rng, pieces))
    for piece in unks:
        utts.append(compose(rng, [piece]))
    for _ in range(NOISE_UTTERANCES):
        n = int(rng.uniform(1.0, 3.0) * audio.SAMPLE_RATE)
        # Noise alone may be loud: a fan or a hiss near the microphone is no speech either.
        utts.append((audio.to_int16(audio.noise(rng, n, loudest=3.5)), []))
    return utts


def train(layout, utts, rng, log):
    feats = [mfcc.mfcc(x) for x, _ in utts]
    keep = [i for i, f in enumerate(feats) if f.shape[0] > 0]
    feats = [feats[i] for i in keep]
    spans = [utts[i][1] for i in keep]
    lengths = [utts[i][0].size for i in keep]
    frames = mlp.Frames(feats)
    log("%d utterances, %d frames" % (len(feats), frames.all_centers.size))
    labels = [hmm.uniform_labels(layout, n, s) for n, s in zip(lengths, spans)]
    net = mlp.Mlp(frames.data.shape[1] * (2 * mlp.CONTEXT + 1), layout.num_pdfs, rng)
    net.set_normalisation(frames)
    lr = 2e-3
    for round_index, epochs in enumerate(ROUNDS):
        net.train(frames, np.concatenate(labels), epochs, rng, lr=lr, log=log)
        lr *= 0.5
        log("training round %d done" % (round_index + 1))
        if round_index + 1 == len(ROUNDS):
            break
        counts = np.bincount(np.concatenate(labels), minlength=layout.num_pdfs) + 1.0
        log_prior = np.log(counts / counts.sum())
        scores = [net.log_posteriors(frames.spliced(c)) - log_prior for c in frames.centers]
        new_labels = hmm.realign(layout, scores, spans, labels)
        changed = np.mean(np.concatenate(new_labels) != np.concatenate(labels))
        labels = new_labels
        log("re-aligned: %.1f %% of the frames changed state" % (100 * changed))
    counts = np.bincount(np.concatenate(labels), minlength=layout.num_pdfs) + 1.0
    return net, counts / counts.sum()


def write_extras(out_dir, vocab):
    """What the tests need to know about the model: what each spelling is heard as, and the
    conditions that training used (so that held-out audio can be told apart)."""
    with open(os.path.join(out_dir, "heard_as.tsv"), "w", encoding="utf-8") as f:
        for spelling, item in vocab.heard_as.items():
            f.write("%s\t%s\n" % (spelling, item))
    with open(os.path.join(out_dir, "training.json"), "w", encoding="utf-8") as f:
        json.dump({"voices": TRAIN_VOICES, "speeds": TRAIN_SPEEDS, "pitches": TRAIN_PITCHES}, f,
                  indent=2)


def main(argv):
    if len(argv) == 2 and argv[1] == "--stamp":
        print(stamp())
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = os.path.abspath(argv[1])
    # Taken before the work: sources edited while the model is made must not be stamped as
    # the ones it was made from.
    sources_stamp = stamp()
    log = Progress()
    rng = np.random.RandomState(SEED)
    vocab = phrases.Vocabulary(phrases.read_commands(PHRASES_FILE))
    log("items: %s" % ", ".join(vocab.items))
    layout = hmm.Layout(vocab.word_states)
    clips = render_clips(vocab, rng, log)
    utts = build_utterances(clips, rng)
    net, priors = train(layout, utts, rng, log)

    parent = os.path.dirname(out_dir)
    os.makedirs(parent, exist_ok=True)
    work = out_dir + ".tmp-%d" % os.getpid()
    shutil.rmtree(work, ignore_errors=True)
    kaldi_files.write_model(work, layout, vocab, net, priors)
    write_extras(work, vocab)
    with open(os.path.join(work, "stamp"), "w") as f:
        f.write(sources_stamp + "\n")
    old = out_dir + ".old-%d" % os.getpid()
    if os.path.exists(out_dir):
        os.rename(out_dir, old)
    os.rename(work, out_dir)
    shutil.rmtree(old, ignore_errors=True)
    log("model written to %s" % out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
