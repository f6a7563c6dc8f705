"""Whole-word left-to-right HMMs: the phone inventory, the transition-ids, and the alignment of
training utterances to their state sequence (uniform at first, then Viterbi).

Every word is one "phone" with a state per phoneme, silence is a one-state phone and the
garbage word "[unk]" a short phone of its own. Each state has a self-loop and a forward
transition, listed in that order, so tuple k (counted from 0) owns transition-ids 2k+1 (loop)
and 2k+2 (forward).
"""

import numpy as np

SIL = "<sil>"
UNK = "[unk]"
UNK_STATES = 4
FRAME_SHIFT = 160
FRAME_LENGTH = 400
SUBSAMPLING = 3


class Layout:
    def __init__(self, word_states):
        self.phones = [(SIL, 1), (UNK, UNK_STATES)] + [(w, n) for w, n in word_states.items()]
        self.phone_id = {name: i + 1 for i, (name, _) in enumerate(self.phones)}
        self.first_pdf = {}
        pdf = 0
        for name, n in self.phones:
            self.first_pdf[name] = pdf
            pdf += n
        self.num_pdfs = pdf

    def states(self, name):
        return self.phones[self.phone_id[name] - 1][1]

    def pdfs(self, name):
        first = self.first_pdf[name]
        return list(range(first, first + self.states(name)))

    def tids(self, name, state):
        """(self-loop, forward) transition-ids of a state; pdf order is tuple order."""
        k = self.first_pdf[name] + state
        return 2 * k + 1, 2 * k + 2

    @property
    def num_tids(self):
        return 2 * self.num_pdfs


def frame_count(num_samples):
    return 0 if num_samples < FRAME_LENGTH else 1 + (num_samples - FRAME_LENGTH) // FRAME_SHIFT


def uniform_labels(layout, num_samples, spans):
    """Per-frame pdfs: silence outside the spans of speech, and inside each span its words'
    states, each word given time in proportion to its number of states."""
    n = frame_count(num_samples)
    labels = np.full(n, layout.first_pdf[SIL], dtype=np.int32)
    centers = np.arange(n) * FRAME_SHIFT + FRAME_LENGTH // 2
    for start, end, words in spans:
        pdfs = [p for w in words for p in layout.pdfs(w)]
        inside = np.nonzero((centers >= start) & (centers < end))[0]
        if inside.size == 0:
            continue
        pos = (centers[inside] - start) / max(1, end - start) * len(pdfs)
        labels[inside] = np.asarray(pdfs)[np.minimum(pos.astype(int), len(pdfs) - 1)]
    return labels


def state_sequence(layout, spans):
    """The pdfs of an utterance's states in order, and which of them may be skipped (the
    optional silences at the ends and between words)."""
    sil = layout.first_pdf[SIL]
    pdfs, optional = [sil], [True]
    for _, _, words in spans:
        for w in words:
            for p in layout.pdfs(w):
                pdfs.append(p)
                optional.append(False)
            pdfs.append(sil)
            optional.append(True)
    return np.asarray(pdfs), np.asarray(optional)


def viterbi_batch(scores_list, optional_list):
    """Best paths of left-to-right chains over frames (each scores: frames x states), all
    chains stepped through time together: one array operation per frame rather than one per
    frame of every chain. A state may repeat, advance by one, or jump over the next state when
    that one is optional; ties prefer staying, then advancing. Gives, for each chain, the
    state index of each frame, or None when the chain cannot fit in the frames."""
    count = len(scores_list)
    paths = [None] * count
    lengths = np.array([sc.shape[0] for sc in scores_list])
    states = np.array([sc.shape[1] for sc in scores_list])
    required = np.array([int((~o).sum()) for o in optional_list])
    fits = np.nonzero(lengths >= np.maximum(required, 1))[0]
    if fits.size == 0:
        return paths
    lengths, states = lengths[fits], states[fits]
    t_max, s_max = int(lengths.max()), int(states.max())
    u_count = fits.size
    neg = -1e30
    scores = np.zeros((t_max, u_count, s_max))
    optional = np.zeros((u_count, s_max), dtype=bool)
    for j, i in enumerate(fits):
        scores[:lengths[j], j, :states[j]] = scores_list[i]
        optional[j, :states[j]] = optional_list[i]
    delta = np.full((u_count, s_max), neg)
    delta[:, 0] = scores[0, :, 0]
    two = (states > 1) & optional[:, 0]
    delta[two, 1] = scores[0, two, 1]
    can_jump = np.zeros((u_count, s_max), dtype=bool)
    can_jump[:, 2:] = optional[:, 1:-1]
    back = np.zeros((t_max, u_count, s_max), dtype=np.int8)
    step = np.empty((u_count, s_max))
    jump = np.empty((u_count, s_max))
    for t in range(1, t_max):
        step[:, 0] = neg
        step[:, 1:] = delta[:, :-1]
        jump[:, :2] = neg
        jump[:, 2:] = np.where(can_jump[:, 2:], delta[:, :-2], neg)
        best = np.maximum(delta, np.maximum(step, jump))
        back[t] = np.where(best == delta, 0, np.where(best == step, 1, 2))
        active = (t < lengths)[:, None]
        delta = np.where(active, best + scores[t], delta)
    rows = np.arange(u_count)
    end = states - 1
    last_optional = optional[rows, end]
    earlier = np.maximum(end - 1, 0)
    use_earlier = last_optional & (states > 1) & (delta[rows, earlier] > delta[rows, end])
    end = np.where(use_earlier, earlier, end)
    ok = delta[rows, end] > neg / 2
    path = np.zeros((u_count, t_max), dtype=np.int32)
    s = end.copy()
    for t in range(t_max - 1, -1, -1):
        active = t < lengths
        path[active, t] = s[active]
        s = np.where(active, s - back[t, rows, s], s)
    ok &= (s == 0) | ((s == 1) & optional[:, 0])
    for j, i in enumerate(fits):
        if ok[j]:
            paths[i] = path[j, :lengths[j]].copy()
    return paths


def realign(layout, log_scores_list, spans_list, fallbacks):
    """Per-frame pdfs of every utterance from the Viterbi paths of the three subsampling
    phases, each phase aligned at the 30 ms rate that the decoder runs at. Frames of a phase
    whose chain does not fit keep the fallback labels."""
    sequences = [state_sequence(layout, spans) for spans in spans_list]
    labels = [f.copy() for f in fallbacks]
    for phase in range(SUBSAMPLING):
        rows = [np.arange(phase, sc.shape[0], SUBSAMPLING) for sc in log_scores_list]
        scores = [sc[r][:, pdfs] for sc, r, (pdfs, _) in zip(log_scores_list, rows, sequences)]
        optional = [opt for _, opt in sequences]
        for i, path in enumerate(viterbi_batch(scores, optional)):
            if path is not None:
                labels[i][rows[i]] = sequences[i][0][path]
    return labels
