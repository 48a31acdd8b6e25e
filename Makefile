# Wraps CMake: the build folder is build/, the staged installation build/stage/.
MAKEFLAGS += --no-print-directory
BUILD_DIR   := build
STAGE_DIR   := $(BUILD_DIR)/stage
JOBS        ?= $(shell nproc)
DEB_PACKAGES := g++ cmake make libpoco-dev libgtest-dev libgmock-dev valgrind util-linux clang-format \
                clang libclang-rt-14-dev

# Unit tests of the sanitizer builds; the thread sanitizer runs the tests of threads and of state
# shared between threads (names with "Concurrent").
ASAN_DIR    := build-asan
TSAN_DIR    := build-tsan
TSAN_TESTS  := ZonMutex\.|ZonThread\.|DaemonThread\.|Concurrent
CMAKE_FLAGS := $(if $(MORVIK_WERROR),-DMORVIK_WERROR=ON)

.PHONY: all deps configure build run test bench clean format format-check sanitize

all: build

# Installs the Debian packages that are missing (needs root, as on a fresh machine).
deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The daemon in the staged installation, in the foreground, until Ctrl-C.
run: build
	@cd $(STAGE_DIR)/morvik && exec ./morvik.exe

test: format-check build sanitize
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The unit tests again under the address and undefined-behaviour sanitizers, and the thread tests
# under the thread sanitizer, each in a build folder of its own.
sanitize: deps
	@cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DMORVIK_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L unit
	@cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DMORVIK_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) -L unit -R '$(TSAN_TESTS)'

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

# Fails when a source differs from its clang-format form; rewrites nothing.
format-check: deps
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)

# One forwarded event as a whole process, against a minimal client doing the same exchange.
bench: build
	@flock /tmp/morvik-port7679.lock $(BUILD_DIR)/bench/morvik_event_bench $(STAGE_DIR)/morvik/morvik.exe $(BUILD_DIR)/bench/morvik_minimal_client 200
