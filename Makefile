# The two commands of the README: `make demo` and `make test`. Both install the Debian packages
# they need first (scripts/install-deps is silent when everything is there).
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all build door deps test asan soak demo demo-remote bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# Only the door and its sysop tool, for the demos.
door: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target quorvelin quorvelin-drop

# The unit, integration and end-to-end tests, then a few seconds of each fuzz target.
test: build
	@ctest --preset default -j $(JOBS)
	@scripts/fuzz 3 $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# The reliability suite's long run (about 12 minutes): scripts/soak.
soak: build
	@scripts/soak $(JOBS)

demo: door
	@scripts/run-demo

demo-remote: door
	@scripts/run-demo remote

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-fuzz
