"""The model folder's files, written in the recogniser's published text formats: the acoustic
model (transition model, then the network with its context and priors), the two decoding
graphs (compiled with the OpenFst tools), the word and phone tables and the configuration.
"""

import os
import subprocess

import numpy as np

from . import hmm, mfcc, mlp

# Graph costs (negative natural logs). Silence costs something to enter, so that a long pause
# is one silence rather than a swarm of equivalent chains of short ones.
SELF_LOOP_COST = 0.05
FORWARD_COST = 0.05
SILENCE_ENTRY_COST = 1.0
UNK_COST = 12.0

MODEL_CONF = [
    "--min-active=200",
    "--max-active=3000",
    "--beam=13.0",
    "--lattice-beam=4.0",
    "--acoustic-scale=0.08",
    "--frame-subsampling-factor=%d" % hmm.SUBSAMPLING,
    "--determinize-max-delay=20",
    "--determinize-min-chunk-size=10",
    "--endpoint.silence-phones=1",
    "--endpoint.rule2.min-trailing-silence=0.5",
    "--endpoint.rule3.min-trailing-silence=1.0",
    "--endpoint.rule4.min-trailing-silence=2.0",
]


def _num(x):
    return "%.7g" % x


def _vector(v):
    return "[ " + " ".join(_num(x) for x in v) + " ]"


def _matrix(m):
    rows = "\n".join("  " + " ".join(_num(x) for x in row) for row in m)
    return " [\n" + rows + " ]\n"


def transition_model_text(layout):
    out = ["<TransitionModel> \n<Topology> \n"]
    by_length = {}
    for name, n in layout.phones:
        by_length.setdefault(n, []).append(layout.phone_id[name])
    for n, phones in sorted(by_length.items()):
        out.append("<TopologyEntry> \n<ForPhones> \n%s \n</ForPhones> \n"
                   % " ".join(str(p) for p in phones))
        for s in range(n):
            out.append("<State> %d <PdfClass> %d <Transition> %d 0.5 <Transition> %d 0.5 "
                       "</State> \n" % (s, s, s, s + 1))
        out.append("<State> %d </State> \n</TopologyEntry> \n" % n)
    out.append("</Topology> \n<Triples> %d \n" % layout.num_pdfs)
    for name, n in layout.phones:
        for s in range(n):
            out.append("%d %d %d \n" % (layout.phone_id[name], s, layout.first_pdf[name] + s))
    out.append("</Triples> \n<LogProbs> \n")
    out.append(_vector([0.0] + [np.log(0.5)] * layout.num_tids) + " \n")
    out.append("</LogProbs> \n</TransitionModel> \n")
    return "".join(out)


def nnet_text(net, priors):
    (w1, b1), (w2, b2), (w3, b3) = net.exported()
    ctx = mlp.CONTEXT
    dim = mfcc.NUM_CEPS
    spliced = ",".join("Offset(input,%d)" % o if o else "input" for o in range(-ctx, ctx + 1))
    config = [
        "input-node name=input dim=%d" % dim,
        "component-node name=affine1 component=affine1 input=Append(%s)" % spliced,
        "component-node name=relu1 component=relu1 input=affine1",
        "component-node name=affine2 component=affine2 input=relu1",
        "component-node name=relu2 component=relu2 input=affine2",
        "component-node name=affine3 component=affine3 input=relu2",
        "component-node name=logsoftmax component=logsoftmax input=affine3",
        "output-node name=output input=logsoftmax objective=linear",
    ]
    out = ["<Nnet3> \n", "\n".join(config), "\n\n<NumComponents> 6 \n"]

    def affine(name, w, b):
        # The stored matrix maps input to output: one row per output.
        out.append("<ComponentName> %s <AffineComponent> <LearningRate> 0.001 <LinearParams> "
                   % name)
        out.append(_matrix(w.T))
        out.append("<BiasParams> " + _vector(b) + " \n</AffineComponent> \n")

    def nonlinear(name, kind, d):
        out.append("<ComponentName> %s <%s> <Dim> %d <ValueAvg> [ ] <DerivAvg> [ ] <Count> 0 "
                   "</%s> \n" % (name, kind, d, kind))

    affine("affine1", w1, b1)
    nonlinear("relu1", "RectifiedLinearComponent", w1.shape[1])
    affine("affine2", w2, b2)
    nonlinear("relu2", "RectifiedLinearComponent", w2.shape[1])
    affine("affine3", w3, b3)
    nonlinear("logsoftmax", "LogSoftmaxComponent", w3.shape[1])
    out.append("</Nnet3> \n")
    out.append("<LeftContext> %d <RightContext> %d \n" % (ctx, ctx))
    out.append("<Priors> " + _vector(priors) + " \n")
    return "".join(out)


def word_ids(vocab):
    words = ["<eps>", hmm.UNK] + list(vocab.words)
    return {w: i for i, w in enumerate(words)}


def hcl_text(layout, vocab, ids):
    """Transition-ids in, words out. State 0 is the word boundary (start and end). Self-loops
    follow the forward transition into their state (the order in which the word aligner reads
    a phone: its transitions up to the final one, then that state's loops), so a phone is its
    first forward transition, carrying the word, a chain of states, and an epsilon arc back."""
    lines = []
    next_state = [1]

    def new_state():
        s = next_state[0]
        next_state[0] += 1
        return s

    def chain(name, entry_cost, olabel):
        src = 0
        for i in range(layout.states(name)):
            loop, forward = layout.tids(name, i)
            dst = new_state()
            cost = FORWARD_COST + (entry_cost if i == 0 else 0.0)
            lines.append("%d %d %d %d %s" % (src, dst, forward, olabel if i == 0 else 0,
                                             _num(cost)))
            lines.append("%d %d %d 0 %s" % (dst, dst, loop, _num(SELF_LOOP_COST)))
            src = dst
        lines.append("%d 0 0 0 0" % src)

    chain(hmm.SIL, SILENCE_ENTRY_COST, 0)
    chain(hmm.UNK, 0.0, ids[hmm.UNK])
    for w in vocab.words:
        chain(w, 0.0, ids[w])
    lines.append("0")
    return "\n".join(lines) + "\n"


def g_text(vocab, ids):
    """Any sequence of the items and of unknown words, each item equally likely."""
    lines = []
    cost = np.log(len(vocab.items))
    state = 1
    for item in vocab.items:
        words = item.split()
        src = 0
        for i, w in enumerate(words):
            dst = 0 if i + 1 == len(words) else state
            if dst:
                state += 1
            lines.append("%d %d %d %d %s" % (src, dst, ids[w], ids[w], _num(cost if i == 0 else 0)))
            src = dst
    lines.append("0 0 %d %d %s" % (ids[hmm.UNK], ids[hmm.UNK], _num(cost + UNK_COST)))
    lines.append("0")
    return "\n".join(lines) + "\n"


def _compile(text, out_path, sort_type, work_dir):
    src = os.path.join(work_dir, os.path.basename(out_path) + ".txt")
    with open(src, "w") as f:
        f.write(text)
    compiled = src + ".fst"
    subprocess.run(["fstcompile", src, compiled], check=True)
    subprocess.run(["fstarcsort", "--sort_type=" + sort_type, compiled, out_path], check=True)
    os.remove(src)
    os.remove(compiled)


def write_model(out_dir, layout, vocab, net, priors):
    for sub in ("am", "conf", "graph/phones"):
        os.makedirs(os.path.join(out_dir, sub), exist_ok=True)
    with open(os.path.join(out_dir, "am/final.mdl"), "w") as f:
        f.write(transition_model_text(layout))
        f.write(nnet_text(net, priors))
    with open(os.path.join(out_dir, "conf/mfcc.conf"), "w") as f:
        f.write("\n".join(mfcc.CONF_LINES) + "\n")
    with open(os.path.join(out_dir, "conf/model.conf"), "w") as f:
        f.write("\n".join(MODEL_CONF) + "\n")
    ids = word_ids(vocab)
    with open(os.path.join(out_dir, "graph/words.txt"), "w") as f:
        f.write("".join("%s %d\n" % (w, i) for w, i in ids.items()))
    with open(os.path.join(out_dir, "graph/phones/word_boundary.int"), "w") as f:
        for name, _ in layout.phones:
            kind = "nonword" if name == hmm.SIL else "singleton"
            f.write("%d %s\n" % (layout.phone_id[name], kind))
    open(os.path.join(out_dir, "graph/disambig_tid.int"), "w").close()
    _compile(hcl_text(layout, vocab, ids), os.path.join(out_dir, "graph/HCLr.fst"), "olabel",
             out_dir)
    _compile(g_text(vocab, ids), os.path.join(out_dir, "graph/Gr.fst"), "ilabel", out_dir)
