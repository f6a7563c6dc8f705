#!/usr/bin/env python3
"""Reference results of the phrase matching, computed with CPython's difflib.

    ratio_oracle.py ratios IN OUT   IN: JSON [[a, b], ...]  ->  OUT: JSON [[matched, ratio], ...]
    ratio_oracle.py match IN OUT    IN: JSON {"commands": [...], "texts": [...]}
                                    ->  OUT: JSON [{"strict", "strict_significant",
                                                    "fuzzy", "best"}, ...]

The ratio is SequenceMatcher(None, a, b, autojunk=False).ratio() with a the trigger and b the
text; "matched" is the number of characters in its matching blocks. The matching functions
follow the rules plainly, rebuilding every trigger for every text, so that the fast matcher
can be checked against them (and timed against them by the benchmark baseline).
"""
import difflib
import json
import sys

THRESHOLD = 0.6


def ratio(a, b):
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def matched(a, b):
    blocks = difflib.SequenceMatcher(None, a, b, autojunk=False).get_matching_blocks()
    return sum(block.size for block in blocks)


def trigger_list(cmd):
    triggers = []
    phrase = cmd.get("phrase")
    if isinstance(phrase, str):
        p = phrase.lower().strip()
        triggers += [p, p.replace("'", " "), p.replace("'", "")]
    synonyms = cmd.get("synonyms")
    if isinstance(synonyms, list):
        for synonym in synonyms:
            if isinstance(synonym, str):
                s = synonym.lower().strip()
                triggers += [s, s.replace("'", " ")]
    return [t for t in triggers if t]


def is_significant(trigger, text):
    return len(trigger.split()) >= 2 or len(trigger) >= 0.5 * len(text)


def find_strict(commands, text, require_significant=False):
    variant = text.replace("'", " ")
    best_position, best_length = None, -1
    for position, cmd in enumerate(commands):
        if not isinstance(cmd, dict) or cmd.get("type") == "title":
            continue
        for trigger in trigger_list(cmd):
            for candidate in (text, variant):
                if trigger in candidate and (not require_significant
                                             or is_significant(trigger, candidate)):
                    if len(trigger) > best_length:
                        best_position, best_length = position, len(trigger)
                    break
    return best_position


def find_fuzzy(commands, text, threshold=THRESHOLD):
    position = find_strict(commands, text, True)
    if position is not None:
        return position, 1.0
    variant = text.replace("'", " ")
    best_position, best_ratio = None, 0.0
    for position, cmd in enumerate(commands):
        if not isinstance(cmd, dict) or cmd.get("type") == "title":
            continue
        for trigger in trigger_list(cmd):
            r = max(ratio(trigger, text), ratio(trigger, variant))
            if r > best_ratio:
                best_position, best_ratio = position, r
    if best_position is not None and best_ratio >= threshold:
        return best_position, best_ratio
    return None, 0.0


def main(argv):
    if len(argv) != 4 or argv[1] not in ("ratios", "match"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        data = json.load(f)
    if argv[1] == "ratios":
        out = [[matched(a, b), ratio(a, b)] for a, b in data]
    else:
        commands = data["commands"]
        out = [{
            "strict": find_strict(commands, text),
            "strict_significant": find_strict(commands, text, True),
            "fuzzy": list(find_fuzzy(commands, text)),
            "best": list(find_fuzzy(commands, text, 0.0)),
        } for text in data["texts"]]
    with open(argv[3], "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
