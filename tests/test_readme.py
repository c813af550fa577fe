"""The README's example runs and prints what the README shows, and
examples/quickstart.py, which starts with it, prints the same first."""

import contextlib
import io
import pathlib
import re
import runpy

ROOT = pathlib.Path(__file__).resolve().parent.parent


def readme_example():
    text = (ROOT / "README.md").read_text()
    found = re.search(r"## Example\n\n```python\n(.*?)```\n\nprints\n\n```\n(.*?)```", text,
                      re.S)
    assert found, "README has no example followed by its output"
    return found.groups()


def printed(run):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        run()
    return out.getvalue()


def test_readme_example_prints_what_it_shows():
    code, output = readme_example()
    assert printed(lambda: exec(code, {})) == output


def test_quickstart_starts_with_the_readme_example():
    _, output = readme_example()
    got = printed(lambda: runpy.run_path(str(ROOT / "examples" / "quickstart.py")))
    assert got.startswith(output)
