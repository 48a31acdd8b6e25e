# Wraps CMake: the build folder is build/, the staged installation build/stage/.
MAKEFLAGS += --no-print-directory
BUILD_DIR   := build
STAGE_DIR   := $(BUILD_DIR)/stage
JOBS        ?= $(shell nproc)
DEB_PACKAGES := g++ cmake make libpoco-dev libgtest-dev libgmock-dev valgrind util-linux

.PHONY: all deps configure build run test bench clean format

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
	@cmake -S . -B $(BUILD_DIR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The daemon in the staged installation, in the foreground, until Ctrl-C.
run: build
	@cd $(STAGE_DIR)/morvik && exec ./morvik.exe

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR)

# One forwarded event as a whole process, against a minimal client doing the same exchange.
bench: build
	@flock /tmp/morvik-port7679.lock $(BUILD_DIR)/bench/morvik_event_bench $(STAGE_DIR)/morvik/morvik.exe $(BUILD_DIR)/bench/morvik_minimal_client 200
