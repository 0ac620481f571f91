BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Builds everything, then starts the stand-alone application.
run: build
	@app=$$(find $(BUILD_DIR)/plugin/Surrgarten_artefacts -path '*/Standalone/Surrgarten' -type f | head -n 1); \
	if [ -z "$$app" ]; then echo "No stand-alone application under $(BUILD_DIR)/plugin (is SG_BUILD_PLUGIN off?)"; exit 1; fi; \
	echo "Starting $$app"; exec "$$app"

clean:
	rm -rf $(BUILD_DIR)

# Render benchmarks: a release build without machine-specific flags, as users get it.
# BENCH_ARGS passes options on, e.g. BENCH_ARGS="--benchmark_repetitions=5 --benchmark_filter=Factory";
# BENCH_CPU pins the run to one core (taskset), which steadies the figures on a shared machine.
BENCH_DIR ?= build-bench
BENCH_ARGS ?=
BENCH_CPU ?=
bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DSG_BUILD_PLUGIN=OFF -DSG_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target sg_bench
	$(if $(BENCH_CPU),taskset -c $(BENCH_CPU)) $(BENCH_DIR)/bench/sg_bench --benchmark_counters_tabular=true $(BENCH_ARGS)
