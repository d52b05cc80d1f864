# Thin front end over scripts/setup, CMake presets and CTest.
.PHONY: deps build test bench fuzz run clean

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# `make bench BENCH="Text Memory"` runs the benchmarks of bench/Text.cpp and bench/Memory.cpp only;
# BENCH_ARGS go to the program (`BENCH_ARGS=--benchmark_filter=Pool`).
BENCH ?=
BENCH_ARGS ?=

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
	@b=build/release/bench/vh_bench; for f in $(or $(BENCH),$$($$b --vh_list_files)); do \
	  echo "== $$f"; $$b --vh_file=$$f $(BENCH_ARGS) || exit 1; done

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# The demo game (demo/README.md): the optimized engine and shell, the content tools and the demo's game
# folder (its generated models, sounds and voices, its scenes and enciphered scripts) in
# build/release/demo/game, then the shell plays it. Only what the shell needs is built: no test target.
run: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target vornholm demo_game
	@build/release/app/vornholm --data build/release/demo/game

clean:
	rm -rf build
