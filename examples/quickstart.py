"""What the two native modules offer, shown on small inputs."""
from kelvro import _generic, _varnel

for mod in (_varnel, _generic):
    print(f"{mod.__name__}: {mod.__doc__}")
    r = mod.AlignmentResult(-5, 1, 4, 2, 6, "ab", "cd", "=X")
    print("  ", r, "rows:", r.aligned_query, r.aligned_target)
    print("   AlignmentPath properties:",
          [p for p in vars(mod.AlignmentPath) if not p.startswith("_")])
