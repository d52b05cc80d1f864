# Thin front end over scripts/setup, CMake presets and CTest.
.PHONY: deps build test tsan tsan-threads bench fuzz run demo-pictures clean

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

# The whole suite under ThreadSanitizer (docs/build.md): every target of the tsan preset, every CTest entry; a
# report fails its entry. The suppressions name third-party libraries only. The software GL driver draws on the
# calling thread (LP_NUM_THREADS=0): its own worker threads' locks once broke the runtime's deadlock detector.
VH_TSAN_OPTIONS := allocator_may_return_null=1 suppressions=$(CURDIR)/tests/support/ThreadSanitizer.supp
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@LP_NUM_THREADS=0 TSAN_OPTIONS="$(VH_TSAN_OPTIONS) $${TSAN_OPTIONS:-}" scripts/run-tests build/tsan $(JOBS)

# CI's share of it (.ci/run), what fits the two-core budget: the test programs that start the engine's own
# threads (the job pool, the render and GL threads, the audio thread, the asynchronous loads, a whole engine),
# built and run under ThreadSanitizer (docs/build.md, "Build time").
VH_TSAN_THREAD_PROGRAMS := test_foundation test_jobs test_render test_audio test_resource test_core
tsan-threads: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target $(VH_TSAN_THREAD_PROGRAMS)
	@LP_NUM_THREADS=0 TSAN_OPTIONS="$(VH_TSAN_OPTIONS) $${TSAN_OPTIONS:-}" VH_TEST_FILTER="^($(subst $() ,|,$(VH_TSAN_THREAD_PROGRAMS)))$$" \
	  scripts/run-tests build/tsan $(JOBS)

# Only the benchmark program and what it starts are built: the release preset's test programs are not needed.
# The demo frame's rows play the shipped shell, which needs an X server: without a display they run on one of
# their own (tests/support/OwnXServer.sh, as the tests' windows do).
bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target vh_bench
	@b=build/release/bench/vh_bench; for f in $(or $(BENCH),$$($$b --vh_list_files)); do \
	  x=; if [ "$$f" = DemoFrame ] && [ -z "$$DISPLAY" ]; then x=tests/support/OwnXServer.sh; fi; \
	  echo "== $$f"; $$x $$b --vh_file=$$f $(BENCH_ARGS) || exit 1; done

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

# Rewrites the demo's reference pictures (tests/app/data/demo_pictures, docs/demo.md) from a run of the dev
# build on a private X server of the test server's screen size, for a change to what the demo shows that is
# meant. Look at the pictures before committing them.
demo-pictures: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS) --target test_app
	@VH_UPDATE_DEMO_PICTURES=1 VH_AUDIO_OUTPUT=offline xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
	  build/dev/tests/test_app --gtest_filter='DemoPictures.*'

clean:
	rm -rf build
