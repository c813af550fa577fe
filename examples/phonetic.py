"""Phonetic codes of a few names, and the comparison functions."""
try:
    from kelvro import _varnel as native
except ImportError:
    from kelvro import _generic as native

names = ["Robert", "Rupert", "Schmidt", "Smith", "Catherine", "Kathryn", "Thompson"]
print(f"{'name':<10} {'soundex':<8} {'metaphone':<10} {'double metaphone':<18} "
      f"{'nysiis':<9} {'mra':<7} caverphone")
for name in names:
    dm = "/".join(c or "-" for c in native.double_metaphone(name))
    print(f"{name:<10} {native.soundex(name):<8} {native.metaphone(name):<10} {dm:<18} "
          f"{native.nysiis(name):<9} {native.match_rating_codex(name):<7} "
          f"{native.caverphone(name)}")

print()
print("soundex_equal('Robert', 'Rupert'):", native.soundex_equal("Robert", "Rupert"))
print("metaphone('Schmidt', variant=1):", native.metaphone("Schmidt", variant=1))
print("double_metaphone('Filipowicz', max_length=4):",
      native.double_metaphone("Filipowicz", max_length=4))
print("match_rating_compare('Catherine', 'Kathryn'):",
      native.match_rating_compare("Catherine", "Kathryn"))
print("the same code from bytes and str:", native.nysiis(b"M\xfcller"), native.nysiis("Müller"))
