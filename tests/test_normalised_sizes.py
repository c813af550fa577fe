"""Normalised scores divide by the sizes their distance was computed over.

A str, bytes, list or tuple subclass may answer len() with anything; the
metrics read its characters, bytes or items, and so must the normaliser.
Every normalised one-query form (scores, top-k, extract and the one-query
top-k of the many-to-many engines) and every pair form must give, for a
query or a target whose __len__ lies, what it gives for the honest value.
"""

import pytest

from conftest import require

FAMILIES = ["levenshtein", "damerau_levenshtein", "indel", "hamming",
            "true_damerau_levenshtein"]
# extract and cdist_top_k_one_query scorer ids of the normalised distances.
NORMALISED_IDS = {"levenshtein": 1, "damerau_levenshtein": 3, "hamming": 5, "indel": 9,
                  "true_damerau_levenshtein": 11}


def liar(base, size):
    """`base` with __len__ answering `size`."""
    cls = type(f"Lying{base.__name__.capitalize()}", (base,), {"__len__": lambda self: size})
    return cls


# (query, targets): byte roads (the vector kernels take queries of up to 64
# and 256 bytes), str of each storage kind, item sequences.  Hamming targets
# are as long as the query.
def text_cases():
    ascii_q = "ACGTACGTTA"
    long_q = ("ACGGTCAT" * 40)[:300]
    yield "ascii", ascii_q, ["ACGTACGTTA", "AAGTTCGTAA", "", "ACG", "ACGTACGTTACGT"]
    yield "ascii-65", long_q[:65], [long_q[:65], long_q[3:70], "ACG"]
    yield "ascii-300", long_q, [long_q, long_q[7:], "T" * 20]
    yield "ucs2", "\u0100b\u0101c\u0100", ["\u0100b\u0101c\u0101", "bc", "\u0101\u0100"]
    yield "ucs4", "\U0001f600ab\U0001f601a", ["\U0001f600ab\U0001f600a", "ab", ""]


def cases():
    for label, q, ts in text_cases():
        yield label, str, q, ts
        if label.startswith("ascii"):
            yield label + "-bytes", bytes, q.encode(), [t.encode() for t in ts]
    yield "list", list, list("ACGTAC"), [list("ACGTAA"), list("AC"), []]
    yield "tuple", tuple, tuple("ACGTAC"), [tuple("ACGTAA"), tuple("AC"), ()]


def hamming_targets(q, ts):
    return [t for t in ts if len(t) == len(q)] or [q]


CASES = list(cases())


def calls(mod, family):
    """The normalised forms of a family, each as f(query, targets) -> list."""
    out = {
        "scores": lambda q, ts: list(getattr(mod, f"{family}_normalized_scores")(q, ts)),
        "top_k": lambda q, ts: [(i, s) for _, s, i in
                                getattr(mod, f"{family}_normalized_top_k")(q, ts, 10)],
        "pairs": lambda q, ts: [getattr(mod, f"{family}_normalized_score")(q, t) for t in ts],
        "extract": lambda q, ts: [(i, s) for _, s, i in
                                  mod.extract(q, ts, scorer=NORMALISED_IDS[family], k=10)],
        "one_query": lambda q, ts: [s for s, _ in mod.cdist_top_k_one_query(
            q, ts, scorer=NORMALISED_IDS[family], k=10)],
        "one_query_pruned": lambda q, ts: [s for s, _ in mod.cdist_top_k_one_query(
            q, ts, scorer=NORMALISED_IDS[family], k=2, pruning=True)],
    }
    return out


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("label, kind, query, targets", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("lie", [0, 1, 10**9])
def test_a_lying_len_changes_no_normalised_score(mod, family, label, kind, query, targets, lie):
    require(mod, f"{family}_normalized_scores", "extract", "cdist_top_k_one_query")
    if family == "hamming":
        targets = hamming_targets(query, targets)
    Liar = liar(kind, lie)
    lying_query = Liar(query)
    lying_targets = [Liar(t) for t in targets]
    for form, f in calls(mod, family).items():
        want = f(query, targets)
        for q, ts, where in ((lying_query, targets, "query"),
                             (query, lying_targets, "targets"),
                             (lying_query, lying_targets, "both")):
            assert f(q, ts) == want, (form, where)


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("label, kind, query, targets", CASES, ids=[c[0] for c in CASES])
def test_both_modules_give_one_normalised_answer(varnel, generic, family, label, kind, query,
                                                 targets):
    if family == "hamming":
        targets = hamming_targets(query, targets)
    for form in ("scores", "top_k", "pairs", "extract"):
        assert calls(varnel, family)[form](query, targets) == \
            calls(generic, family)[form](query, targets), form
