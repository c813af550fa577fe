"""Aligning token streams: integer and float arrays, and texts with more than
256 distinct characters, scored with 16-, 32- or 64-bit tokens."""
import numpy as np

from kelvro import _varnel

# Word ids of two sentences (any number of distinct ids).
query = np.array([1017, 52, 98304, 7, 2211, 40001], dtype=np.int32)
target = np.array([52, 98304, 7, 2211, 5, 40001], dtype=np.int32)
print("int32 local  :", _varnel.smith_waterman_score(query, target))
print("int32 global :", _varnel.needleman_wunsch_score(query, target))
print("int32 affine :", _varnel.needleman_wunsch_score(query, target, gap_open_score=-3,
                                                       gap_extend_score=-1))

# A time series quantised to int16.
signal = (np.sin(np.linspace(0, 12, 400)) * 1000).astype(np.int16)
print("int16 series :", _varnel.smith_waterman_score(signal, signal[100:300].copy()))

# Float tokens compare by bit pattern: 0.0 and -0.0 are different tokens.
print("0.0 vs -0.0  :", _varnel.smith_waterman_score(np.array([0.0]), np.array([-0.0])))

# Texts with more than 256 distinct characters.
hanzi = "".join(chr(0x4E00 + i) for i in range(600))
print("wide text    :", _varnel.smith_waterman_score(hanzi, hanzi[200:260] + "abc"))

# Long inputs: scores far beyond 16 bits are exact.
long_ids = np.random.default_rng(1).integers(0, 5000, 20000).astype(np.int16)
print("20,000 ids   :", _varnel.smith_waterman_score(long_ids, long_ids.copy()))

# Many targets at once: one profile of the query over the tokens of all
# targets (arrays of one dtype, or texts beyond 256 distinct characters).
sentences = [np.array(s, dtype=np.int32) for s in
             ([52, 98304, 7], [1017, 52, 98304, 7, 2211, 40001], [], [9, 9, 9])]
print("int32 batch  :", _varnel.smith_waterman_scores(query, sentences))
print("global batch :", _varnel.needleman_wunsch_scores(query, sentences, gap_open_score=-3,
                                                        gap_extend_score=-1))
print("best two     :", [(i, s) for _, s, i in _varnel.smith_waterman_top_k(query, sentences,
                                                                            k=2)])
print("wide texts   :", _varnel.smith_waterman_scores(hanzi, [hanzi[:50], hanzi[500:], "abc"]))
