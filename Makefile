# The two commands of the README: `make demo` and `make test`. Both install the Debian packages
# they need first (scripts/install-deps is silent when everything is there).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory
# A failure anywhere in a pipe is the recipe's failure.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

.PHONY: all build door programs deps test asan soak demo demo-remote bench install uninstall deb clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# Only the door and its sysop tool, for the demos; quiet when they are up to date.
door: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target quorvelin quorvelin-drop | sed -u '/Built target/d'

# The door, its two tools in bin and the board survey in libexec, as install and deb put them.
programs: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target quorvelin quorvelin-drop quorvelin-console quorvelin-survey | sed -u '/Built target/d'

# The unit, integration and end-to-end tests, then a few seconds of each fuzz target.
test: build
	@ctest --preset default -j $(JOBS)
	@scripts/fuzz 3 $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# The reliability suite's long run (about 20 minutes): scripts/soak.
soak: build
	@scripts/soak $(JOBS)

demo: door
	@scripts/run-demo

demo-remote: door
	@scripts/run-demo remote

# The door, its two tools, the manual pages, the demo board and an example configuration
# under $(DESTDIR)$(PREFIX).
install: programs
	@scripts/install-tree build "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@scripts/install-tree --remove "$(PREFIX)" "$(DESTDIR)"

# The Debian package of the same tree, build/quorvelin_VERSION_ARCH.deb, and lintian's verdict on
# it (an error fails).
deb: programs
	@deb=$$(scripts/make-deb build build) && echo "$$deb" && lintian --fail-on error "$$deb"

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-fuzz
