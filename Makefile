# Thin front end over scripts/setup, CMake presets and CTest.
.PHONY: deps build test bench fuzz run clean

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

deps:
	@scripts/setup

build: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

test: build
	@scripts/run-tests build/dev $(JOBS)

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

run:
	@echo "The game shell is not built yet: there is nothing to play." >&2
	@exit 1

clean:
	rm -rf build
