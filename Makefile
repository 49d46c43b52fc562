# The project's front door. `make demo` and `make test` set everything up on a fresh Debian machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps native win32 dll test demo clean

all: dll

deps:
	@tools/deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

win32: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

dll: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target vazaver

test: native win32
	ctest --preset native -j $(JOBS)
	tools/with-wine.sh build/win32 ctest --preset win32 -j $(JOBS)

demo: win32
	tools/with-wine.sh build/win32 tools/demo.sh build/win32

clean:
	rm -rf build
