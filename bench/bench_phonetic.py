"""Phonetic encoders against jellyfish and the doublemetaphone package.

200,000 synthetic names built from syllables with a fixed seed; each encoder
runs over the whole list in a list comprehension, best of several repeats,
single-threaded.  Prints our time, the peer's time and peer_time / our_time.

    PYTHONPATH=build/dev-NAME/pkg .venv/bin/python bench/bench_phonetic.py
"""
import random

from bench_util import best, module_from_argv

COUNT = 200_000
REPEATS = 7
SYLLABLES = ["an", "ber", "chri", "dol", "el", "fitz", "gha", "hen", "ig", "jo", "kne", "lou",
             "mac", "nys", "oph", "pe", "quin", "ro", "sch", "tho", "ul", "van", "wri", "xa",
             "yves", "zel", "son", "ski", "ette", "man", "ough", "ck", "dge", "tch", "ph"]


def synthetic_names(seed=2024, count=COUNT):
    rng = random.Random(seed)
    return ["".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))).capitalize()
            for _ in range(count)]


def best_time(fn, names):
    return best(lambda: [fn(n) for n in names], REPEATS)


def main():
    mod, module_name = module_from_argv()
    names = synthetic_names()
    peers = {}
    try:
        import jellyfish
        for name in ("soundex", "metaphone", "nysiis", "match_rating_codex"):
            peers[name] = getattr(jellyfish, name)
    except ImportError:
        print("jellyfish not installed: no peer times for its encoders")
    try:
        from doublemetaphone import doublemetaphone
        peers["double_metaphone"] = doublemetaphone
    except ImportError:
        print("doublemetaphone not installed: no peer time for double_metaphone")

    print(f"kelvro.{module_name}, {len(names)} names, best of {REPEATS}")
    print(f"{'encoder':<20}{'ours (s)':>10}{'calls/s':>12}{'peer (s)':>10}{'ratio':>8}")
    for name in ("soundex", "metaphone", "nysiis", "match_rating_codex", "double_metaphone",
                 "caverphone"):
        ours = best_time(getattr(mod, name), names)
        line = f"{name:<20}{ours:>10.4f}{len(names) / ours:>12.0f}"
        if name in peers:
            theirs = best_time(peers[name], names)
            line += f"{theirs:>10.4f}{theirs / ours:>8.2f}"
        print(line)


if __name__ == "__main__":
    main()
