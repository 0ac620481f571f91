BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run install bench bench-rack sound-check format format-check clean sanitize tsan rtsan fuzz \
	soak check-all

deps:
	@bash scripts/install-deps.sh

# Each build's settings live in CMakePresets.json; BUILD_DIR and CMAKE_FLAGS still move or adjust the plain one.
configure: deps
	cmake --preset default -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Builds everything, then starts the stand-alone application.
run: build
	@app=$$(find $(BUILD_DIR)/plugin/Surrgarten_artefacts -path '*/Standalone/Surrgarten' -type f | head -n 1); \
	if [ -z "$$app" ]; then echo "No stand-alone application under $(BUILD_DIR)/plugin (is SG_BUILD_PLUGIN off?)"; exit 1; fi; \
	echo "Starting $$app"; exec "$$app"

# For this user by default (plug-ins in ~/.vst3 and ~/.lv2, the application and its menu entry under ~/.local);
# PREFIX=/usr/local or similar installs below that prefix. The prefix reaches cmake from the environment as one
# argument, never through the shell's parsing.
install: build
	cmake --install $(BUILD_DIR) $${PREFIX:+--prefix "$$PREFIX"}

clean:
	rm -rf $(BUILD_DIR)

# Render benchmarks: a release build without machine-specific flags, as users get it.
# BENCH_ARGS passes options on, e.g. BENCH_ARGS="--benchmark_repetitions=5 --benchmark_filter=Factory";
# BENCH_CPU pins the run to one core (taskset), which steadies the figures on a shared machine.
BENCH_DIR ?= build-bench
BENCH_ARGS ?=
BENCH_CPU ?=
bench: deps
	cmake --preset bench -B $(BENCH_DIR)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target sg_bench
	$(if $(BENCH_CPU),taskset -c $(BENCH_CPU)) $(BENCH_DIR)/bench/sg_bench --benchmark_counters_tabular=true $(BENCH_ARGS)

# Every factory patch and kind rendered with a fixed script: SOUND_CHECK=write keeps the renders of this build
# in SOUND_DIR, SOUND_CHECK=compare holds the renders of this build against them (limit -100 dB). For
# refactorings that must not change the sound; the renders (about 500 MB) stay local.
SOUND_DIR ?= /tmp/sg-sound
SOUND_CHECK ?= compare
sound-check: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target sg_sound_check
	mkdir -p $(SOUND_DIR)
	$(BUILD_DIR)/tests/sg_sound_check $(SOUND_CHECK) $(SOUND_DIR)

# The rack's 30 Hz poll and a full repaint of factory patch 1 at 1440 x 900 into a software image, while audio
# plays. Needs JUCE and the user interface, so it has a Release build of its own (build-bench-rack).
bench-rack: deps
	cmake --preset bench-rack
	cmake --build --preset bench-rack -j $(JOBS)
	$(if $(BENCH_CPU),taskset -c $(BENCH_CPU)) build-bench-rack/bench/sg_rack_bench $(BENCH_ARGS)

# Every C and C++ source of ours formatted by .clang-format with the clang-format the set-up installs;
# format-check only lists the files that differ, and fails if any does.
format: deps
	bash scripts/format.sh

format-check: deps
	bash scripts/format.sh --check

# ---------------------------------------------------------------------------------------------------------
# Reliability checks, each in a build folder of its own; CI runs make check-all after make test.
# Checked builds use ccache like the main one; each builds only what its tests need (the targets of its build
# preset). FUZZ_TARGETS picks some of the fuzz targets; by default every one.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# The checked builds are clang's, whose runtimes name functions and lines in a report only through clang's own
# symbolizer (from llvm-22, which the set-up installs).
SYMBOLIZER := external_symbolizer_path=/usr/lib/llvm-22/bin/llvm-symbolizer

# The whole test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:$(SYMBOLIZER) UBSAN_OPTIONS=print_stacktrace=1:$(SYMBOLIZER) \
		ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The tests that run the audio thread against edits, loads, state changes and display readers (labelled
# "concurrency" in tests/CMakeLists.txt), under ThreadSanitizer; its build compiles only their sources.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:$(SYMBOLIZER) \
		ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L concurrency

# The render path under clang's real-time sanitizer: any allocation, lock or system call in it fails.
rtsan: deps
	cmake --preset rtsan
	cmake --build --preset rtsan -j $(JOBS)
	RTSAN_OPTIONS=$(SYMBOLIZER) build-rt/tests/sg_alloc_tests --gtest_brief=1

# libFuzzer targets (fuzz/CMakeLists.txt lists them), FUZZ_SECONDS each, from the seed corpus in fuzz/corpus;
# JOBS of them at a time, each on a core of its own.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ASAN_OPTIONS=$(SYMBOLIZER) UBSAN_OPTIONS=print_stacktrace=1:$(SYMBOLIZER) FUZZ_JOBS=$(JOBS) \
		bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Ten minutes of audio for each factory patch, with the optimised build of make test, the patches spread
# over the cores.
soak: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target sg_soak
	seq 0 4 | xargs -P $(JOBS) -I{} env GTEST_TOTAL_SHARDS=5 GTEST_SHARD_INDEX={} $(BUILD_DIR)/tests/sg_soak --gtest_brief=1

check-all: sanitize tsan rtsan fuzz soak
