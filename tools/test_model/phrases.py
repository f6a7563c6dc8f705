"""The phrases that the test model recognises, their pronunciations and its vocabulary.

Spellings that espeak-ng pronounces alike, or nearly ("poste combustion" and "postcombustion"
differ only by an open or closed o), cannot be told apart by ear, so only the first of them
becomes a recognisable item; the others are expected to come out as that first spelling.
"""

import subprocess
from concurrent.futures import ThreadPoolExecutor

STRESS_MARKS = "',"
# Vowels that French speakers (and espeak-ng's variants) interchange freely.
VOWEL_CLASSES = {"O": "o", "E": "e", "A": "a", "W": "Y"}


def read_commands(path):
    """The command lines of the phrase file: a list of [phrase, synonym, ...]."""
    commands = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            commands.append([t.strip() for t in line.split("\t") if t.strip()])
    return commands


def phonemes(text, voice="fr"):
    """espeak-ng's phoneme names for a text, stress marks removed, one list per word."""
    out = subprocess.run(
        ["espeak-ng", "-q", "-x", "--sep=_", "-v", voice, text],
        check=True, capture_output=True, text=True).stdout
    words = []
    for token in out.split():
        names = [p.strip(STRESS_MARKS) for p in token.split("_")]
        names = [p for p in names if p]
        if names:
            words.append(names)
    return words


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


class Vocabulary:
    """Items (recognisable phrases), their words, and what each spelling is heard as."""

    def __init__(self, commands, workers=4):
        spellings = [s for command in commands for s in command]
        with ThreadPoolExecutor(workers) as pool:
            prons = list(pool.map(phonemes, spellings))
        self.items = []       # texts that the model can give
        self.heard_as = {}    # every spelling -> the item text it is recognised as
        seen = []  # (phonemes, item) of the spellings so far
        for text, pron in zip(spellings, prons):
            flat = [VOWEL_CLASSES.get(p, p) for w in pron for p in w]
            item = next((it for other, it in seen if edit_distance(flat, other) <= 1), None)
            if item is None:
                item = text
                self.items.append(text)
            seen.append((flat, item))
            self.heard_as[text] = item
        self.words = []
        for item in self.items:
            for w in item.split():
                if w not in self.words:
                    self.words.append(w)
        with ThreadPoolExecutor(workers) as pool:
            word_prons = list(pool.map(phonemes, self.words))
        # One HMM state per phoneme of the word said on its own.
        self.word_states = {w: max(1, sum(len(p) for p in pron))
                            for w, pron in zip(self.words, word_prons)}
