# make demo  -- set up .venv if needed, build both modules, run examples/
# make test  -- the same set-up, then the test suite
# make bench -- the same set-up plus the peer libraries, then bench/
# make sanitize -- an AddressSanitizer/UBSan build in its own folder, then the
#                  test suite under it (the installed package is not touched)
# make sanitize-build -- that build alone
# The suites run as a few pytest processes side by side (tools/run-tests).
# make install-check -- the package installed with its declared dependencies
#                  into a fresh environment runs examples/quickstart.py
VENV   := .venv
PY     := $(VENV)/bin/python
PIP    := $(PY) -m pip
BUILD_DEPS := "scikit-build-core>=0.10" "nanobind>=3.0,<4" ninja cmake
PEERS  := rapidfuzz jellyfish parasail biopython edlib dtaidistance doublemetaphone dtw-python

.PHONY: all build demo test bench sanitize sanitize-build install-check clean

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
	$(PY) tools/run-tests

bench: build $(VENV)/.peers
	@for f in bench/bench_*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

# AddressSanitizer/UBSan build of both modules into build/dev-sanitize, then
# the suite under it.  A sanitizer report ends the process that made it (also
# a test's child process) and is written to build/sanitizer-logs; any report
# there fails the target, even one whose process exit a test did not check.
SAN_LOGS := build/sanitizer-logs
SAN_RUN  := LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:log_path=$(CURDIR)/$(SAN_LOGS)/asan \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(CURDIR)/$(SAN_LOGS)/ubsan \
	PYTHONMALLOC=malloc PYTHONPATH=build/dev-sanitize/pkg

sanitize-build: $(VENV)/.ready
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" KELVRO_SANITIZE=ON JOBS=$$(nproc) tools/dev-build sanitize

sanitize: sanitize-build $(VENV)/.peers
	rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	$(SAN_RUN) $(PY) tools/run-tests; status=$$?; \
	for f in $(SAN_LOGS)/*; do [ -e "$$f" ] || continue; echo "== $$f"; cat "$$f"; status=1; done; \
	exit $$status

# A wheel of the tree installed, with the dependencies it declares, into a
# fresh environment; the quickstart example runs there from outside the tree.
CLEAN_VENV := build/clean-venv
install-check: $(VENV)/.ready
	rm -rf build/wheel $(CLEAN_VENV)
	$(PIP) wheel -q --no-build-isolation --no-deps -w build/wheel .
	"$$(tools/find-python)" -m venv $(CLEAN_VENV)
	$(CLEAN_VENV)/bin/python -m pip install -q build/wheel/kelvro-*.whl
	cd /tmp && $(CURDIR)/$(CLEAN_VENV)/bin/python $(CURDIR)/examples/quickstart.py

clean:
	rm -rf build $(VENV)
