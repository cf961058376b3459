# The two everyday commands:
#   make run    build the program only, then start it on a scratch copy of
#               the demo game
#   make check  build with warnings as errors and run every test (in build
#               folders of its own, so that it leaves `build` as it was)
.PHONY: all build run check check-deps release release-clang package asan fuzz clean

BUILD         ?= build
CHECK_BUILD   ?= build-check
RELEASE_BUILD ?= build-release
DEB_BUILD     ?= build-deb
ASAN_BUILD    ?= build-asan
FUZZ_BUILD    ?= build-fuzz
# Given on the command line (make build WERROR=ON), these reconfigure BUILD;
# left empty, BUILD keeps the settings it has.
E2E           ?=
WERROR        ?=
JOBS          ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS  ?= 30

# Debian packages the checks need, one list per purpose; `make check`
# installs whichever are missing when it runs as root.
# The build itself: the compilers (clang, with its libFuzzer runtime, for the
# clang Release build and the fuzzing), GoogleTest, and man for the man page
# check.
BUILD_PACKAGES    := cmake g++ libgtest-dev clang libclang-rt-dev man-db
E2E_PACKAGES      := python3-pyte python3-pexpect python3-pytest
# The real-terminal tests (tests/realterm): a virtual X display, the
# key-event tool, screenshots, the terminal emulators, Mesa's software
# renderer for the OpenGL ones (kitty, alacritty, cool-retro-term), the
# session bus gnome-terminal, tilix and xfce4-terminal (its xfconf) run on,
# and the locale sources the xterm in an ISO-8859-1 locale is given. Each
# emulator that is missing is skipped on its own (Debian 13 has no mlterm and
# no Eterm).
REALTERM_PACKAGES := xvfb xdotool imagemagick fonts-dejavu libgl1-mesa-dri locales dbus-daemon \
                     xterm rxvt-unicode stterm sakura screen tmux kitty alacritty konsole \
                     mlterm qterminal xfce4-terminal eterm pterm gnome-terminal lxterminal \
                     tilix terminator cool-retro-term
# The package check: lintian, what CPack needs to compute dependencies, and
# systemd-analyze for the units.
PACKAGE_PACKAGES  := lintian dpkg-dev file systemd
CHECK_PACKAGES    := $(BUILD_PACKAGES) $(E2E_PACKAGES) $(REALTERM_PACKAGES) $(PACKAGE_PACKAGES)

HAVE_E2E = /usr/bin/python3 -c 'import pyte, pexpect, pytest' >/dev/null 2>&1
# Prints the commands of the real-terminal tests that are missing.
MISSING_REALTERM = for t in Xvfb xdotool import xkbcomp localedef dbus-run-session xterm urxvt \
                      stterm sakura screen tmux kitty alacritty konsole mlterm qterminal \
                      xfce4-terminal Eterm pterm gnome-terminal lxterminal tilix terminator \
                      cool-retro-term; do command -v $$t >/dev/null || printf ' %s' $$t; done

# $(call unit_tree,FOLDER,CMAKE OPTIONS[,ENVIRONMENT]): configures the whole
# tree without the end-to-end tests and with warnings as errors, builds it
# and runs its unit tests.
define unit_tree
	$(3) cmake -S . -B $(1) -DJUMB_E2E=OFF -DJUMB_WERROR=ON $(2) >/dev/null
	cmake --build $(1) -j $(JOBS)
	cd $(1) && $(3) ctest --output-on-failure -j $(JOBS) -L 'unit|build'
endef

all: build

build:
	cmake -S . -B $(BUILD) $(if $(E2E),-DJUMB_E2E=$(E2E)) $(if $(WERROR),-DJUMB_WERROR=$(WERROR)) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Only the program (and the libraries it is made of), in BUILD, or in
# CHECK_BUILD when only `make check` has built here: on a built tree this
# takes seconds. The folder is configured only when it is new.
RUN_BUILD = $(if $(wildcard $(BUILD)/CMakeCache.txt),$(BUILD),$(if $(wildcard $(CHECK_BUILD)/CMakeCache.txt),$(CHECK_BUILD),$(BUILD)))
run:
	@test -f $(RUN_BUILD)/CMakeCache.txt || cmake -S . -B $(RUN_BUILD) >/dev/null
	cmake --build $(RUN_BUILD) -j $(JOBS) --target jumbmain
	@scratch=$$(mktemp -d /tmp/jumbmain-demo.XXXXXX) && cp -p demo/* "$$scratch"/ && \
	  echo "Demo game copied to $$scratch" && cd "$$scratch" && \
	  "$(CURDIR)/$(RUN_BUILD)/jumbmain" GAME.CFG

check-deps:
	@missing=$$(for p in $(CHECK_PACKAGES); do \
	    dpkg-query -W -f='$${db:Status-Abbrev}' $$p 2>/dev/null | grep -q '^ii' || echo $$p; done); \
	  if [ -n "$$missing" ] && [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing" $$missing "for the checks"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  fi; \
	  absent=$$( $(MISSING_REALTERM) ); \
	  if [ -n "$$absent" ]; then echo "SKIPPING the real-terminal tests of what is missing:$$absent"; fi

check: check-deps
	@if $(HAVE_E2E); then e2e=ON; else e2e=OFF; \
	  echo "SKIPPING end-to-end tests: /usr/bin/python3 lacks pyte/pexpect/pytest (install $(E2E_PACKAGES) as root)"; fi; \
	  $(MAKE) --no-print-directory build BUILD=$(CHECK_BUILD) E2E=$$e2e WERROR=ON
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory release
	$(MAKE) --no-print-directory package
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory fuzz

# The whole tree as GCC Release and as clang Release: some warnings only show
# at -O3.
release:
	$(call unit_tree,$(RELEASE_BUILD)-gcc,-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++)
	@if ! command -v clang++ >/dev/null; then echo "SKIPPING clang Release: clang++ not found"; exit 0; fi; \
	  $(MAKE) --no-print-directory release-clang

release-clang:
	$(call unit_tree,$(RELEASE_BUILD)-clang,-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	$(call unit_tree,$(ASAN_BUILD),-DJUMB_SANITIZE=ON,ASAN_OPTIONS=detect_leaks=0)

# The package under a real systemd, in a booted Debian container: minutes,
# root and a network to Debian's packages, so not part of `make check`.
# SUITE=bookworm (Debian 12) by default, SUITE=trixie for Debian 13; the
# Debian root is kept in CHECK_SYSTEM_CACHE between runs. See
# .ci/check-system for what it checks.
.PHONY: check-system
SUITE              ?= bookworm
CHECK_SYSTEM_CACHE ?= /var/cache/jumbmain-check-system
check-system:
	SUITE=$(SUITE) CACHE=$(CHECK_SYSTEM_CACHE) .ci/check-system

# Each libFuzzer target for FUZZ_SECONDS under the sanitizers (needs clang).
fuzz:
	@if ! command -v clang++ >/dev/null; then echo "SKIPPING fuzzing: clang++ not found"; exit 0; fi; \
	  cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DJUMB_FUZZ=ON -DJUMB_SANITIZE=ON \
	    -DJUMB_TESTS=OFF -DJUMB_WERROR=ON >/dev/null && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	  for f in $(FUZZ_BUILD)/*_fuzz; do \
	    [ -x "$$f" ] || continue; \
	    echo "Fuzzing $$(basename $$f) for $(FUZZ_SECONDS) s"; \
	    mkdir -p $(FUZZ_BUILD)/corpus-$$(basename $$f); \
	    "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $(FUZZ_BUILD)/corpus-$$(basename $$f) 2>$(FUZZ_BUILD)/$$(basename $$f).log \
	      || { tail -50 $(FUZZ_BUILD)/$$(basename $$f).log; exit 1; }; \
	    tail -1 $(FUZZ_BUILD)/$$(basename $$f).log; \
	  done

# The Debian package, built the way Debian builds: its compiler and linker
# flags (hardening included), no build type of CMake's own.
# The whole tree is built and unit-tested so; then .ci/package-check makes
# the package and checks it (lintian, its contents, a run of the packaged
# program).
DEB_FLAGS = CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
            LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)"
package:
	$(call unit_tree,$(DEB_BUILD),-DCMAKE_BUILD_TYPE=None,$(DEB_FLAGS))
	.ci/package-check $(DEB_BUILD)

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(RELEASE_BUILD)-gcc $(RELEASE_BUILD)-clang $(DEB_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
