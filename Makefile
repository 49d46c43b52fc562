# The project's front door. `make demo` and `make test` set everything up on a fresh Debian machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
MUTATION_JOBS ?= 6
MUTATION_PATHS ?= src

.PHONY: all deps native native-plain native-tsan win32 dll dist dist-check test tsan card-cycles demo bench \
	fuzz valgrind lint mutation clean

all: dll

deps:
	@tools/deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

native-plain: deps
	cmake --preset native-plain >/dev/null
	cmake --build --preset native-plain -j $(JOBS)

# Only the simulated card and its two-thread test, with ThreadSanitizer (build/native-tsan).
native-tsan: deps
	cmake --preset native-tsan >/dev/null
	cmake --build --preset native-tsan -j $(JOBS)

win32: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

dll: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target vazaver

# The release archives in build/dist/, the same bytes from the same commit (tools/dist.sh).
dist: deps
	JOBS=$(JOBS) tools/dist.sh

# Two fresh clones of the last commit, made and built one after the other at different paths, must
# give byte-identical archives (builds the DLL and the tools twice; CI runs it).
dist-check: deps
	JOBS=$(JOBS) tools/dist-check.sh

# The Windows tests include installing from the archives, so the archives are made first.
test: native native-plain native-tsan win32
	ctest --preset native -j $(JOBS)
	ctest --preset native-plain -j $(JOBS)
	ctest --preset native-tsan
	JOBS=$(JOBS) tools/dist.sh
	tools/with-wine.sh build/win32 ctest --preset win32 -j $(JOBS)

# Only the demo is shown: the build's output goes to build/demo-build.log.
demo: deps
	@mkdir -p build
	@echo "Building the driver, the simulated card and the host simulator (log: build/demo-build.log)"
	@{ cmake --preset win32 && cmake --build --preset win32 -j $(JOBS) --target stage_demo korvu-host; } \
	  >build/demo-build.log 2>&1 || { tail -n 20 build/demo-build.log; \
	  echo "make demo: the build failed; all of its output is in build/demo-build.log" >&2; exit 1; }
	@tools/with-wine.sh build/win32 tools/demo.sh build/win32

# The simulated card called from two threads, under ThreadSanitizer (also part of make test).
tsan: native-tsan
	ctest --preset native-tsan

# The simulated card loaded and unloaded CARD_CYCLES times under Wine, every entry point called in
# each load: the process's committed memory and open handles before and after (about 3 ms a cycle).
CARD_CYCLES ?= 10000
card-cycles: win32
	tools/with-wine.sh build/win32 wine build/win32/sim/card/korvu_sim_load_memory_test.exe \
	  build/win32/sim/card/cdecl/korvudll.dll build/win32/sim/card/load_memory $(CARD_CYCLES)

# Benchmarks against the floor of one call per byte, instruction counts, sizes.
bench: deps
	tools/bench.sh

# Coverage-guided fuzzing with libFuzzer, each target for FUZZ_SECONDS.
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

# memcheck over the native tests, in the build without sanitizers.
valgrind: native-plain
	tools/valgrind.sh build/native-plain

# clang-tidy and cppcheck over src/, the Win32 side with the mingw build's compile database.
lint: native win32
	tools/lint.sh

# The mutation run over src/ (tools/mutation.py): each small fault built and tested in one of
# MUTATION_JOBS working copies; fails on a survivor that tools/mutation-equivalent.txt does not list.
# Not part of test: it takes too long for every stop.
mutation: native win32
	nice -n 10 /usr/bin/python3 tools/mutation.py --jobs $(MUTATION_JOBS) $(MUTATION_PATHS)

clean:
	rm -rf build
