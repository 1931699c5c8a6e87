# Velquist: `make demo` and `make test` do all the set-up on a fresh Debian machine.
BUILD_DIR      := build
ASAN_BUILD_DIR := build-asan
WINDOWS_BUILD_DIR := build-windows
JOBS           ?= $(shell nproc)
CMAKE_FLAGS    ?=
# Objects are cached across builds and checkouts when ccache is there.
CCACHE         := $(shell command -v ccache 2>/dev/null)
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1
LAUNCHER_FLAGS := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE))

FUZZ_SECONDS   ?= 60
SMOKE_SECONDS  ?= 10
SOAK_SECONDS   ?= 600
# Where `make demo` serves the page when it cannot open the window.
DEMO_PORT      ?= 4173

.PHONY: all bootstrap configure build test unit-test asan-test fuzz fuzz-smoke demo bench clean
.PHONY: soak bench-capture page-test bench-page package windows windows-test windows-package
.PHONY: bench-windows

all: build

bootstrap:
	@scripts/bootstrap

# Optimised without debug information: it compiles a third faster, and the
# sanitizer build below carries the debug information for hunting faults.
# Warnings are errors in every build made here (and so in CI).
configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVQ_WERROR=ON $(LAUNCHER_FLAGS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test, then every test once more under AddressSanitizer + UBSan, then
# a short run of every fuzz target over its seeds and regression inputs, then
# the Windows build and its tests under Wine.
test: unit-test asan-test fuzz-smoke windows-test

unit-test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Only the page's tests: node --test for its modules, headless chromium for the rest.
page-test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -R '^page_'

asan-test: bootstrap
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON \
		-DVQ_BUILD_BENCH=OFF -DVQ_WERROR=ON $(LAUNCHER_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j $(JOBS)

# libFuzzer targets (clang + libc++, their own build in build-fuzz/): each
# runs FUZZ_SECONDS and keeps its growing corpus in fuzz/corpus-work/.
fuzz: bootstrap
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run-fuzzers fuzz

fuzz-smoke: bootstrap
	SMOKE_SECONDS=$(SMOKE_SECONDS) fuzz/run-fuzzers smoke

# The window on the simulated car when there is a display to show it on,
# else the page served on loopback with the address to open.
demo: build
	@scripts/demo $(BUILD_DIR) $(DEMO_PORT)

# velquist_<version>_amd64.deb in build/ (cmake/package.cmake).
package: build
	@cd $(BUILD_DIR) && cpack
	@ls $(BUILD_DIR)/velquist_*.deb

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done
	./$(BUILD_DIR)/bench/e2e_throughput
	./$(BUILD_DIR)/bench/e2e_attack
	VQ_BUILD_DIR=$(BUILD_DIR) node bench/page_bench.mjs
	VQ_BUILD_DIR=$(BUILD_DIR) node bench/capture_bench.mjs
	@if [ -x $(BUILD_DIR)/bench/desktop_startup ]; then ./$(BUILD_DIR)/bench/desktop_startup; fi

# The page's live loop against a plain HTTP loop, and its table render time.
bench-page: build
	VQ_BUILD_DIR=$(BUILD_DIR) node bench/page_bench.mjs

# Live Graph frame time and the first plot of an hour-long recording.
bench-capture: build
	VQ_BUILD_DIR=$(BUILD_DIR) node bench/capture_bench.mjs

# velquist.exe under Wine against the Linux build: start-up and polls/s (not in CI).
bench-windows: build windows
	VQ_BUILD_DIR=$(BUILD_DIR) VQ_WINDOWS_BUILD_DIR=$(WINDOWS_BUILD_DIR) node bench/windows_bench.mjs

# Back-to-back live polling through serve + the simulator, memory sampled (not in CI).
soak: build
	./$(BUILD_DIR)/bench/e2e_soak --seconds $(SOAK_SECONDS)

# velquist.exe and velquist-sim.exe (statically linked, mingw-w64) and the
# Windows tests in build-windows/; the tests run under Wine.
windows: bootstrap
	@cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVQ_WERROR=ON \
		-DVQ_BUILD_BENCH=OFF $(LAUNCHER_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# The Windows tests under Wine, which needs no display; the Linux simulator
# plays the car on the other side of the COM port.
windows-test: windows build
	VQ_LINUX_BUILD_DIR=$(CURDIR)/$(BUILD_DIR) ctest --test-dir $(WINDOWS_BUILD_DIR) --output-on-failure -j $(JOBS)

# The zip and the installer for Windows users in build-windows/ (`make
# windows` makes them too; this names them).
windows-package: windows
	@cmake --build $(WINDOWS_BUILD_DIR) --target windows-package
	@ls $(WINDOWS_BUILD_DIR)/velquist-*-windows-x64.zip $(WINDOWS_BUILD_DIR)/velquist-*-setup.exe

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(WINDOWS_BUILD_DIR) build-fuzz
