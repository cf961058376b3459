# The two everyday commands:
#   make run    build the program only, then start it on a scratch copy of
#               the demo game
#   make check  build with warnings as errors and run every test (in build
#               folders of its own, so that it leaves `build` as it was)
.PHONY: all build run check check-deps release release-clang package package-reproducible asan fuzz clean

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
# The package check: the package build (debhelper; pkgconf and systemd, or
# systemd-dev where the release has it, for the units' folder), lintian, and
# systemd-analyze for the units.
PACKAGE_PACKAGES  := debhelper dpkg-dev pkgconf lintian file systemd systemd-dev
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
# takes seconds. A new folder, or one whose configuration failed (no build
# system in it), is configured afresh without tests, tools and benchmarks,
# so that the compiler and CMake are all it needs. The game is a fresh copy
# of demo/ in the build folder at each run, named once the screen is gone.
RUN_BUILD = $(if $(wildcard $(BUILD)/CMakeCache.txt),$(BUILD),$(if $(wildcard $(CHECK_BUILD)/CMakeCache.txt),$(CHECK_BUILD),$(BUILD)))
RUN_GAME  = $(RUN_BUILD)/demo-game
run:
	@if [ ! -f $(RUN_BUILD)/Makefile ] && [ ! -f $(RUN_BUILD)/build.ninja ]; then \
	  rm -rf $(RUN_BUILD)/CMakeCache.txt $(RUN_BUILD)/CMakeFiles && \
	  cmake -S . -B $(RUN_BUILD) -DJUMB_TESTS=OFF -DJUMB_TOOLS=OFF -DJUMB_BENCH=OFF >/dev/null; \
	fi
	cmake --build $(RUN_BUILD) -j $(JOBS) --target jumbmain
	@rm -rf $(RUN_GAME) && mkdir -p $(RUN_GAME) && cp -p demo/* $(RUN_GAME)/ && \
	  status=0; (cd $(RUN_GAME) && "$(CURDIR)/$(RUN_BUILD)/jumbmain" GAME.CFG) || status=$$?; \
	  echo "The demo game of this run is in $(CURDIR)/$(RUN_GAME)"; exit $$status

# Installs, as root, each package of CHECK_PACKAGES that is missing and that
# the release has (asked package by package: one that a release lacks would
# make a single apt-get install of the whole list fail), then names those
# still missing; the checks that need them skip.
check-deps:
	@missing=$$(.ci/missing-packages $(CHECK_PACKAGES)); \
	  if [ -n "$$missing" ] && [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    apt-get update -qq; \
	    available=$$(for p in $$missing; do \
	      apt-cache policy "$$p" 2>/dev/null | grep -q '^  Candidate: [^(]' && echo $$p; done); \
	    if [ -n "$$available" ]; then \
	      echo "Installing" $$available "for the checks"; \
	      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$available >/dev/null || \
	        echo "apt-get install failed: the checks go on with what is installed"; \
	    fi; \
	    missing=$$(.ci/missing-packages $(CHECK_PACKAGES)); \
	    [ -z "$$missing" ] || echo "Not installed (this release lacks them or apt-get failed):" $$missing; \
	  elif [ -n "$$missing" ]; then \
	    echo "Not installed (installing needs root and apt-get):" $$missing; \
	  fi; \
	  absent=$$( $(MISSING_REALTERM) ); \
	  if [ -n "$$absent" ]; then echo "SKIPPING the real-terminal tests of what is missing:$$absent"; fi

check: check-deps
	@if $(HAVE_E2E); then e2e=ON; else e2e=OFF; \
	  echo "SKIPPING end-to-end tests: /usr/bin/python3 lacks pyte/pexpect/pytest (install $(E2E_PACKAGES) as root)"; fi; \
	  $(MAKE) --no-print-directory build BUILD=$(CHECK_BUILD) E2E=$$e2e WERROR=ON
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory release
	$(MAKE) --no-print-directory package DEB_TEST_LABELS='unit|build' DEB_WERROR=ON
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

# The Debian package (debian/), built by dpkg-buildpackage from a copy of
# the sources in DEB_BUILD/src (the .deb, -dbgsym .deb and .changes land in
# DEB_BUILD): Debian's compiler and linker flags, hardening included, and
# the package build's own tests (DEB_TEST_LABELS). Then .ci/package-check
# checks it (lintian, its contents, a run of the packaged program).
# `make check` asks for warnings as errors and the unit tests only: the
# whole tree is built with Debian's flags as the package builds it, and the
# end-to-end tests have run in CHECK_BUILD already.
DEB_TEST_LABELS ?= unit|build|e2e
DEB_WERROR      ?= OFF
package:
	@if ! command -v dh >/dev/null || ! command -v dpkg-buildpackage >/dev/null; then \
	  echo "SKIPPING the package: debhelper and dpkg-dev not installed"; exit 0; fi; \
	  if ! unmet=$$(dpkg-checkbuilddeps 2>&1); then \
	    echo "SKIPPING the package: $${unmet#*error: }"; exit 0; fi; \
	  rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/src && \
	  tar -c --exclude-vcs --exclude='./build*' --exclude=./$(DEB_BUILD) --exclude=./debian/.debhelper \
	      --exclude=__pycache__ -f - . | tar -x -C $(DEB_BUILD)/src && \
	  (cd $(DEB_BUILD)/src && \
	    DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" JUMB_WERROR=$(DEB_WERROR) \
	    JUMB_TEST_LABELS='$(DEB_TEST_LABELS)' dpkg-buildpackage -us -uc -b >../build.log 2>&1) || \
	    { tail -60 $(DEB_BUILD)/build.log; echo "dpkg-buildpackage failed: $(DEB_BUILD)/build.log"; exit 1; }; \
	  grep -E '^[0-9]+% tests passed' $(DEB_BUILD)/build.log || true; \
	  .ci/package-check $(DEB_BUILD)

# Two package builds (without their tests) in two folders, one after the
# other: the same .deb bytes, or the differing files are named.
package-reproducible:
	DEB_BUILD_OPTIONS=nocheck $(MAKE) --no-print-directory package DEB_BUILD=$(DEB_BUILD)-1
	DEB_BUILD_OPTIONS=nocheck $(MAKE) --no-print-directory package DEB_BUILD=$(DEB_BUILD)-2
	@cd $(DEB_BUILD)-1 && for f in *.deb; do \
	  cmp -s "$$f" ../$(DEB_BUILD)-2/"$$f" || { echo "$$f differs between the two builds"; exit 1; }; \
	  echo "$$f: the same bytes from both builds ($$(sha256sum <"$$f" | cut -c1-16)...)"; done

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(RELEASE_BUILD)-gcc $(RELEASE_BUILD)-clang $(DEB_BUILD) $(DEB_BUILD)-1 $(DEB_BUILD)-2 \
	  $(ASAN_BUILD) $(FUZZ_BUILD)
