"""A small frame classifier: spliced cepstra -> two ReLU layers -> log-softmax over the pdfs,
trained with Adam on cross-entropy. The input normalisation is folded into the first layer
when the network is exported, since the recogniser feeds it raw cepstra.
"""

import numpy as np

CONTEXT = 7  # frames on each side: 15 frames of 13 cepstra
HIDDEN = 256


class Frames:
    """The utterances' cepstra laid end to end, each padded with copies of its first and last
    frame (as the decoder pads at the ends of an utterance), and the index of every real frame."""

    def __init__(self, feats_list):
        padded, centers = [], []
        offset = 0
        for f in feats_list:
            p = np.concatenate([np.repeat(f[:1], CONTEXT, 0), f, np.repeat(f[-1:], CONTEXT, 0)])
            padded.append(p)
            centers.append(offset + CONTEXT + np.arange(f.shape[0]))
            offset += p.shape[0]
        self.data = np.concatenate(padded).astype(np.float32)
        self.centers = centers
        self.all_centers = np.concatenate(centers)
        self.offsets = np.arange(-CONTEXT, CONTEXT + 1)

    def spliced(self, centers):
        return self.data[centers[:, None] + self.offsets[None, :]].reshape(centers.size, -1)


class Mlp:
    def __init__(self, in_dim, out_dim, rng):
        def layer(n_in, n_out):
            return (rng.normal(0, np.sqrt(2.0 / n_in), (n_in, n_out)).astype(np.float32),
                    np.zeros(n_out, dtype=np.float32))
        self.params = [*layer(in_dim, HIDDEN), *layer(HIDDEN, HIDDEN), *layer(HIDDEN, out_dim)]
        self.mean = np.zeros(in_dim, dtype=np.float32)
        self.scale = np.ones(in_dim, dtype=np.float32)
        self.m = [np.zeros_like(p) for p in self.params]
        self.v = [np.zeros_like(p) for p in self.params]
        self.step = 0

    def set_normalisation(self, frames):
        sample = frames.data[frames.all_centers]
        mean = sample.mean(axis=0)
        std = np.maximum(sample.std(axis=0), 1e-3)
        reps = 2 * CONTEXT + 1
        self.mean = np.tile(mean, reps).astype(np.float32)
        self.scale = np.tile(1.0 / std, reps).astype(np.float32)

    def forward(self, x):
        w1, b1, w2, b2, w3, b3 = self.params
        xn = (x - self.mean) * self.scale
        h1 = np.maximum(xn @ w1 + b1, 0)
        h2 = np.maximum(h1 @ w2 + b2, 0)
        z = h2 @ w3 + b3
        z = z - z.max(axis=1, keepdims=True)
        logp = z - np.log(np.exp(z).sum(axis=1, keepdims=True))
        return logp, (xn, h1, h2)

    def log_posteriors(self, x, batch=8192):
        return np.concatenate([self.forward(x[i:i + batch])[0] for i in range(0, len(x), batch)])

    def train_step(self, x, y, lr):
        w1, b1, w2, b2, w3, b3 = self.params
        logp, (xn, h1, h2) = self.forward(x)
        n = x.shape[0]
        g = np.exp(logp)
        g[np.arange(n), y] -= 1.0
        g /= n
        gw3, gb3 = h2.T @ g, g.sum(0)
        g2 = (g @ w3.T) * (h2 > 0)
        gw2, gb2 = h1.T @ g2, g2.sum(0)
        g1 = (g2 @ w2.T) * (h1 > 0)
        gw1, gb1 = xn.T @ g1, g1.sum(0)
        grads = [gw1, gb1, gw2, gb2, gw3, gb3]
        self.step += 1
        b1c, b2c = 1 - 0.9 ** self.step, 1 - 0.999 ** self.step
        for p, gr, m, v in zip(self.params, grads, self.m, self.v):
            m *= 0.9
            m += 0.1 * gr
            v *= 0.999
            v += 0.001 * gr * gr
            p -= lr * (m / b1c) / (np.sqrt(v / b2c) + 1e-8)
        return float(-logp[np.arange(n), y].mean())

    def train(self, frames, labels, epochs, rng, lr=2e-3, batch=512, log=None):
        centers = frames.all_centers
        for epoch in range(epochs):
            order = rng.permutation(centers.size)
            loss, count = 0.0, 0
            for i in range(0, order.size, batch):
                pick = order[i:i + batch]
                loss += self.train_step(frames.spliced(centers[pick]), labels[pick], lr)
                count += 1
            if log:
                log("  epoch %d: loss %.3f" % (epoch + 1, loss / max(1, count)))
            lr *= 0.7

    def exported(self):
        """Weights with the normalisation folded into the first layer."""
        w1, b1, w2, b2, w3, b3 = [p.astype(np.float64) for p in self.params]
        w1f = w1 * self.scale[:, None]
        b1f = b1 - (self.mean * self.scale) @ w1
        return [(w1f, b1f), (w2, b2), (w3, b3)]
