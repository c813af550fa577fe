# make demo  -- set up .venv if needed, build both modules, run examples/
# make test  -- the same set-up, then the test suite
# make bench -- the same set-up plus the peer libraries, then bench/
VENV   := .venv
PY     := $(VENV)/bin/python
PIP    := $(PY) -m pip
BUILD_DEPS := "scikit-build-core>=0.10" "nanobind>=3.0,<4" ninja cmake
PEERS  := rapidfuzz jellyfish parasail biopython edlib dtaidistance doublemetaphone dtw-python

.PHONY: all build demo test bench sanitize clean

all: test

$(VENV)/.ready: pyproject.toml Makefile
	@test -x $(PY) || "$$(tools/find-python)" -m venv $(VENV)
	$(PIP) install -q --upgrade pip
	$(PIP) install -q $(BUILD_DEPS) "pytest>=8" "numpy>=2"
	@touch $@

# Peers are only used for differential tests and benchmarks; the suite skips
# what needs a peer that could not be installed.
$(VENV)/.peers: $(VENV)/.ready
	-$(PIP) install -q $(PEERS)
	@touch $@

build: $(VENV)/.ready
	$(PIP) install -q --no-build-isolation --no-deps .

demo: build
	@for f in examples/*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

test: build $(VENV)/.peers
	$(PY) -m pytest -q tests

bench: build $(VENV)/.peers
	@for f in bench/bench_*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

# AddressSanitizer/UBSan build of both modules, then the suite under it.
sanitize: $(VENV)/.ready $(VENV)/.peers
	KELVRO_SANITIZE=ON $(PIP) install -q --no-build-isolation --no-deps \
		-Cbuild-dir=build/sanitize .
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libstdc++.so)" ASAN_OPTIONS=detect_leaks=0 \
		PYTHONMALLOC=malloc $(PY) -m pytest -q -x tests; \
	status=$$?; $(PIP) install -q --no-build-isolation --no-deps .; exit $$status

clean:
	rm -rf build $(VENV)
