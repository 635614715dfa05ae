# A thin wrapper around CMake and its presets (CMakePresets.json). `make run`
# and `make test` install what is missing (as root), build, and run.
BUILD ?= build
BUILD_SANITIZE ?= build-sanitize
BUILD_THREAD ?= build-thread
BUILD_RELEASE ?= build-release
BUILD_CLANG ?= build-clang
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# The developer targets' presets treat warnings as errors; the default one
# does not, so that a newer compiler's new warnings never stop a plain build.
# `make test` and `make build` share $(BUILD): each configures it with its
# own preset, so no -Werror is left behind for a later plain build.
configure = cmake --preset $(1) -B $(2) $(CMAKE_FLAGS)
TEST_ENV = QT_QPA_PLATFORM=offscreen
ctest = $(TEST_ENV) ctest --test-dir $(1) --output-on-failure -j $(JOBS)

.PHONY: all deps build run test test-sanitize test-thread test-release test-clang bench install package clean

all: build

deps:
	@tools/install-deps

build: deps
	$(call configure,default,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run-window $(BUILD)

test: deps
	$(call configure,dev,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	$(call ctest,$(BUILD))

test-sanitize: deps
	$(call configure,sanitize,$(BUILD_SANITIZE))
	cmake --build $(BUILD_SANITIZE) -j $(JOBS)
	$(call ctest,$(BUILD_SANITIZE))

# The core rewrites on a second thread: its tests under ThreadSanitizer.
# The window is left out, as Qt's own libraries are not instrumented.
test-thread: deps
	$(call configure,thread,$(BUILD_THREAD))
	cmake --build $(BUILD_THREAD) -j $(JOBS)
	$(call ctest,$(BUILD_THREAD))

# What a distribution builds: -O3, where GCC's warnings differ from -O2's.
test-release: deps
	$(call configure,release,$(BUILD_RELEASE))
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	$(call ctest,$(BUILD_RELEASE))

# The core and the command line with clang, for its own warnings.
test-clang: deps
	$(call configure,clang,$(BUILD_CLANG))
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	$(call ctest,$(BUILD_CLANG))

# make bench: both commands on 200 MB files and a batch against a floor
# that does the same file operations, paired runs, medians and peak memory;
# the figures also go to $(BUILD)/bench-results.tsv. Quick run:
# PLENART_BENCH_MB=20 PLENART_BENCH_PAIRS=3 make bench; PLENART_BENCH_FILTER
# (a regular expression over the row names, "window" for the window's row)
# picks rows. The per-block costs: $(BUILD)/bench/plenart-bench-micro. Then
# the window's Normalize and Compress of 500 MB against plenart-cli's, offscreen.
bench: build
	$(BUILD)/bench/plenart-bench --tsv $(BUILD)/bench-results.tsv
	@if [ -n "$$PLENART_BENCH_FILTER" ] && ! echo window | grep -Eqi -- "$$PLENART_BENCH_FILTER"; then \
	  echo "plenart-bench-window: left out by PLENART_BENCH_FILTER"; \
	else \
	  QT_QPA_PLATFORM=offscreen $(BUILD)/bench/window/plenart-bench-window $${PLENART_BENCH_MB:-500}; \
	fi

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

# Fuzzing with libFuzzer (clang): each target for FUZZ_SECONDS; fuzz-long
# runs them for FUZZ_LONG_SECONDS (or whatever FUZZ_SECONDS says).
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 1800
.PHONY: fuzz fuzz-long

fuzz: deps
	$(call configure,fuzz,$(BUILD_FUZZ))
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target plenart-fuzz-header plenart-fuzz-command
	tests/fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_LONG_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_SANITIZE) $(BUILD_THREAD) $(BUILD_RELEASE) $(BUILD_CLANG) $(BUILD_FUZZ)
