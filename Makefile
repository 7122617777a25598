# Two entry points on a fresh Debian machine: `make test` and `make demo`.
# Each installs what is missing, configures, builds and prepares the Wine prefix.

BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  := $(abspath $(BUILD))/wineprefix
export WINEPREFIX := $(PREFIX)
export WINEDEBUG := -all
export WINEDLLOVERRIDES := mscoree=;mshtml=
export MOSKA_SIM_DIR := $(abspath $(BUILD))/sim

# Sub-makes (cmake --build) need not announce every folder they enter.
MAKEFLAGS += --no-print-directory

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# clang and lld build every binary (with the mingw-w64 gcc runtime) and the
# hosts of the Windows SDK compiler's ABI; llvm gives the import library for
# that ABI's linker and the tools that read the symbols; zip makes the
# integrators' package, wixl and msitools the installer.
PACKAGES := mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
            wine wine32:i386 cmake make googletest clang-14 lld llvm zip wixl msitools
# Quick check first: only a machine that lacks a tool pays for apt.
HAVE_TOOLS := $(shell command -v i686-w64-mingw32-g++-posix >/dev/null && \
                      command -v i686-w64-mingw32-windres >/dev/null && \
                      command -v wine >/dev/null && command -v wineserver >/dev/null && \
                      command -v cmake >/dev/null && [ -d /usr/src/googletest ] && \
                      command -v clang-14 >/dev/null && command -v lld-link >/dev/null && \
                      command -v llvm-dlltool >/dev/null && command -v llvm-nm >/dev/null && \
                      command -v clang++-14 >/dev/null && command -v ld.lld >/dev/null && \
                      command -v llvm-readobj >/dev/null && command -v llvm-pdbutil >/dev/null && \
                      command -v llvm-symbolizer >/dev/null && command -v llvm-objcopy-14 >/dev/null && \
                      command -v zip >/dev/null && command -v wixl >/dev/null && \
                      command -v msibuild >/dev/null && command -v msiinfo >/dev/null && \
                      dpkg -s wine32:i386 >/dev/null 2>&1 && echo yes)

.PHONY: all deps fuzz-deps configure build test demo fuzz clean prefix soak bench package

all: build

deps:
ifneq ($(HAVE_TOOLS),yes)
	$(SUDO) dpkg --add-architecture i386
	$(SUDO) apt-get update -q
	DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $(PACKAGES)
endif

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

prefix: deps
	cmake/wine-prefix.sh up $(PREFIX)

test: build prefix
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The integrators' SDK archive: the module, headers, both import libraries,
# the reference host, their program databases, the samples, docs, licences
# and the CMake package configuration.
VERSION := $(shell sed -n 's/^project.MOSKA VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target moska_package moska_installer
	@echo "SDK package: $(abspath $(BUILD))/MOSKA-$(VERSION).zip"
	@echo "Installer:   $(abspath $(BUILD))/MOSKA-$(VERSION).msi"

# The demo makes and removes a prefix of its own.
demo: build
	sim/demo.sh $(BUILD)

# Native libFuzzer runs of every decoder of outside input; FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
export FUZZ_SECONDS
fuzz-deps:
	@command -v clang++ >/dev/null && command -v cmake >/dev/null && \
	  [ -n "$$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] || \
	  { $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q clang libclang-rt-14-dev cmake; }

fuzz: fuzz-deps
	tests/fuzz/run.sh $(abspath $(BUILD))-fuzz

# Long runs and figures, not tests: the soak run watches handles and memory
# over SOAK_PASSES passes, as many again on SOAK_THREADS host threads while
# players come and go, SOAK_CREATION_ROUNDS rounds of creating and freeing
# components on those threads at once, and create/release cycles; the benchmark prints one
# table of the pass and the transport, each beside the calls it cannot avoid.
SOAK_PASSES ?= 10000
SOAK_THREADS ?= 4
SOAK_CREATION_ROUNDS ?= $(SOAK_PASSES)
export SOAK_PASSES SOAK_THREADS SOAK_CREATION_ROUNDS
soak: build prefix
	wine $(BUILD)/bin/soak.exe "Z:$(abspath sim/scenarios/soak.txt)" "Z:$(abspath sim/scenarios/soak_race.txt)"

bench: build prefix
	wine $(BUILD)/bin/moska_bench.exe

clean:
	[ ! -f $(PREFIX)/system.reg ] || cmake/wine-prefix.sh down $(PREFIX)
	rm -rf $(BUILD) $(BUILD)-fuzz
