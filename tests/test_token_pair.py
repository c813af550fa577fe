"""The tokenised pair as the metrics see it: which symbols count as equal,
and token widths from 8 to 32 bits."""

import pytest

from conftest import require


class Key:
    """Hashable object with value equality (not identity)."""

    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        return isinstance(other, Key) and other.v == self.v

    def __hash__(self):
        return hash(self.v)


@pytest.mark.parametrize(
    "query, target, expected",
    [
        ([1, 2, 3], [1.0, True, 3], 1),       # 1 == 1.0 == True: one id
        ([Key(1), Key(2)], [Key(1), Key(3)], 1),
        ("ab", ["a", "c"], 1),                 # str against a list: characters
        (b"ab", [97], 1),                      # bytes against a list: integers
        ("ab", ("a", "b"), 0),
        ([], [], 0),
        ([None, ()], [(), None], 2),
        ("a\u0100", "ab", 1),                  # 16-bit code points
        ("\U0001f600\U0001f601", "\U0001f601", 1),  # 32-bit code points
    ],
)
def test_symbol_equality(mod, query, target, expected):
    require(mod, "levenshtein_score")
    assert mod.levenshtein_score(query, target) == expected


@pytest.mark.parametrize("n, k", [(300, 7), (20000, 25)])
def test_many_distinct_objects(mod, n, k):
    """300 ids need 16-bit tokens; 40,000 symbols in the pair need 32-bit cells."""
    require(mod, "levenshtein_score")
    query = [("item", i) for i in range(n)]
    assert mod.levenshtein_score(query, []) == n
    target = list(query)
    for j in range(k):  # fresh symbols at k places: exactly k edits
        target[(j * 7919) % n] = ("fresh", j)
    assert mod.levenshtein_score(query, target) == k
    assert mod.levenshtein_score(tuple(query), target, k - 1) == k


def test_wide_str_subclass_and_mixed_kinds(mod):
    require(mod, "levenshtein_score")

    class S(str):
        pass

    # one-byte str against a four-byte str: both widened to the same tokens
    assert mod.levenshtein_score(S("abc"), "ab\U0001f600") == 1
    assert mod.levenshtein_score("caf\xe9", "caf\u0113") == 1
