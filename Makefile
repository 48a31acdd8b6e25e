# Wraps CMake: the build folder is build/, the staged installation build/stage/.
MAKEFLAGS += --no-print-directory
BUILD_DIR   := build
STAGE_DIR   := $(BUILD_DIR)/stage
JOBS        ?= $(shell nproc)
# Tests mostly wait (on the programs they start, and on the link port, which one test holds at a
# time), so CTest runs twice as many as there are build jobs.
TEST_JOBS   ?= $(shell echo $$((2 * $(JOBS))))
DEB_PACKAGES := g++ cmake make libpoco-dev libgtest-dev libgmock-dev valgrind util-linux clang-format \
                dpkg-dev libpcre3-dev libexpat1-dev zlib1g-dev clang libclang-rt-14-dev

# Unit tests of the sanitizer builds; the thread sanitizer runs the tests of threads and of state
# shared between threads (names with "Concurrent").
ASAN_DIR    := build-asan
TSAN_DIR    := build-tsan
TSAN_TESTS  := ZonMutex\.|ZonThread\.|DaemonThread\.|Concurrent
CMAKE_FLAGS := $(if $(MORVIK_WERROR),-DMORVIK_WERROR=ON)
# POCO built from Debian's source once per machine, in the POCO cache (MORVIK_POCO_CACHE,
# default /var/cache/morvik/poco), for every build folder; -DMORVIK_POCO_ROOT=<folder> names a
# folder of one's own instead.
POCO_FLAGS  :=

# The Windows program, cross-built with mingw-w64 (posix threads) and tested under Wine; its
# packages are installed only for these targets.
WINDOWS_DIR      := build-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 dpkg-dev
# The cross-built POCO: in the POCO cache, or in build-windows/poco/ where that folder exists.
WINDOWS_POCO_ROOT ?= $(if $(wildcard $(WINDOWS_DIR)/poco/.),$(WINDOWS_DIR)/poco)

.PHONY: all deps configure build run test bench clean format format-check sanitize
.PHONY: install-packages windows-deps windows test-windows

all: build

# Installs the Debian packages that are missing (needs root, as on a fresh machine).
deps:
	@$(MAKE) install-packages PACKAGES="$(DEB_PACKAGES)"

windows-deps:
	@$(MAKE) install-packages PACKAGES="$(WINDOWS_PACKAGES) $(DEB_PACKAGES)"

install-packages:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(POCO_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The daemon in the staged installation, in the foreground, until Ctrl-C: it starts the stand-in
# server on the vhserver.cnf it writes and serves the link. The process scope keeps the servers
# that other runs on this machine started out of its sight, so it stops only its own. The server
# has no lifetime of its own here: it runs until the daemon stops it.
run: build
	@cd $(STAGE_DIR)/morvik && MORVIK_HOST_PROCESS_SCOPE=$(CURDIR)/$(STAGE_DIR) \
	  MORVIK_SIM_SERVER_LIFETIME=unlimited exec ./morvik.exe

test: format-check build sanitize
	@cd $(BUILD_DIR) && ctest --no-tests=error --output-on-failure -j $(TEST_JOBS)

# The unit tests again under the address and undefined-behaviour sanitizers, and the thread tests
# under the thread sanitizer, each in a build folder of its own; these build only the unit test
# programs (and what they run), not the end-to-end tests and benchmarks.
sanitize: deps
	@cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) $(POCO_FLAGS) -DMORVIK_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS) --target morvik_unit_tests
	@cd $(ASAN_DIR) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --no-tests=error --output-on-failure -j $(TEST_JOBS) -L unit
	@cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) $(POCO_FLAGS) -DMORVIK_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target morvik_unit_tests
	@cd $(TSAN_DIR) && ctest --no-tests=error --output-on-failure -j $(TEST_JOBS) -L unit -R '$(TSAN_TESTS)'

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

# Fails when a source differs from its clang-format form; rewrites nothing.
format-check: deps
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' '*.c')

# build-windows/stage/: morvik/morvik.exe and bin/, statically linked for x86-64 Windows.
windows: windows-deps
	@poco=$$(cmake/windows/build-poco.sh $(WINDOWS_POCO_ROOT)) && \
	cmake -S . -B $(WINDOWS_DIR) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/windows/toolchain.cmake \
	  -DCMAKE_FIND_ROOT_PATH=$$poco -DPoco_DIR=$$poco/lib/cmake/Poco >/dev/null
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The Windows tests under Wine, in a prefix of this run's own.
test-windows: windows
	@tests/windows/run-tests.sh $(WINDOWS_DIR) -j $(JOBS)

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(WINDOWS_DIR)

# One forwarded event as a whole process, against a minimal client doing the same exchange; the
# local USB enumeration and a device-name miss over a fixture tree of 64 devices; the daemon's
# serial list requests with 32 devices against a minimal framed echo server and against one that
# answers the daemon's own reply bytes. The benches that use the link port measure only servers of
# their own: with another process on the port they end with one line that says so.
bench: build
	@flock /tmp/morvik-port7679.lock $(BUILD_DIR)/bench/morvik_event_bench $(STAGE_DIR)/morvik/morvik.exe $(BUILD_DIR)/bench/morvik_minimal_client 200
	@$(BUILD_DIR)/bench/morvik_usb_bench 20
	@flock /tmp/morvik-port7679.lock $(BUILD_DIR)/bench/morvik_daemon_bench $(CURDIR)/$(STAGE_DIR) 100000
