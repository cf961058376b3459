# The two everyday commands:
#   make run    build, then start jumbmain on a scratch copy of the demo game
#   make check  build with warnings as errors and run every test
.PHONY: all build run check check-deps release release-clang package asan fuzz clean

BUILD         ?= build
RELEASE_BUILD ?= build-release
DEB_BUILD     ?= build-deb
ASAN_BUILD    ?= build-asan
FUZZ_BUILD    ?= build-fuzz
E2E           ?= ON
WERROR        ?= OFF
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
# renderer for the OpenGL ones (kitty, alacritty) and the locale sources the
# xterm in an ISO-8859-1 locale is given.
REALTERM_PACKAGES := xvfb xdotool imagemagick fonts-dejavu libgl1-mesa-dri locales \
                     xterm rxvt-unicode stterm sakura screen kitty alacritty konsole \
                     mlterm qterminal xfce4-terminal eterm
# The package check: lintian, and what CPack needs to compute dependencies.
PACKAGE_PACKAGES  := lintian dpkg-dev file
CHECK_PACKAGES    := $(BUILD_PACKAGES) $(E2E_PACKAGES) $(REALTERM_PACKAGES) $(PACKAGE_PACKAGES)

HAVE_E2E = /usr/bin/python3 -c 'import pyte, pexpect, pytest' >/dev/null 2>&1
HAVE_REALTERM = for t in Xvfb xdotool import xkbcomp localedef xterm urxvt stterm sakura screen \
                   kitty alacritty konsole mlterm qterminal xfce4-terminal Eterm; do \
                   command -v $$t >/dev/null || exit 1; done

# $(call unit_tree,FOLDER,CMAKE OPTIONS[,ENVIRONMENT]): configures the whole
# tree without the end-to-end tests and with warnings as errors, builds it
# and runs its unit tests.
define unit_tree
	$(3) cmake -S . -B $(1) -DJUMB_E2E=OFF -DJUMB_WERROR=ON $(2) >/dev/null
	cmake --build $(1) -j $(JOBS)
	cd $(1) && $(3) ctest --output-on-failure -j $(JOBS) -L unit
endef

all: build

build:
	cmake -S . -B $(BUILD) -DJUMB_E2E=$(E2E) -DJUMB_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: E2E = OFF
run: build
	@scratch=$$(mktemp -d /tmp/jumbmain-demo.XXXXXX) && cp -p demo/* "$$scratch"/ && \
	  echo "Demo game copied to $$scratch" && cd "$$scratch" && \
	  "$(CURDIR)/$(BUILD)/jumbmain" GAME.CFG

check-deps:
	@missing=$$(for p in $(CHECK_PACKAGES); do \
	    dpkg-query -W -f='$${db:Status-Abbrev}' $$p 2>/dev/null | grep -q '^ii' || echo $$p; done); \
	  if [ -n "$$missing" ] && [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing" $$missing "for the checks"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  fi; \
	  if ! ( $(HAVE_REALTERM) ); then echo "SKIPPING the real-terminal tests of what is missing: install $(REALTERM_PACKAGES) as root"; fi

check: check-deps
	@if $(HAVE_E2E); then e2e=ON; else e2e=OFF; \
	  echo "SKIPPING end-to-end tests: /usr/bin/python3 lacks pyte/pexpect/pytest (install $(E2E_PACKAGES) as root)"; fi; \
	  $(MAKE) --no-print-directory build E2E=$$e2e WERROR=ON
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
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
# flags (hardening included), no build type of CMake's own. The whole tree is
# built and unit-tested so; lintian must report no error, no warning and no
# hardening tag; the package is unpacked into a scratch root and its binary
# run once in event mode on a copy of the demo game.
DEB_FLAGS = CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
            LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)"
package:
	@if command -v man >/dev/null; then \
	  warnings=$$(MANWIDTH=80 man --warnings -E UTF-8 -l doc/jumbmain.1 2>&1 >/dev/null); \
	  if [ -n "$$warnings" ]; then echo "$$warnings"; exit 1; fi; \
	  echo "Man page renders without warnings"; fi
	$(call unit_tree,$(DEB_BUILD),-DCMAKE_BUILD_TYPE=None,$(DEB_FLAGS))
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@deb=$$(ls -t $(DEB_BUILD)/jumbmain_*.deb | head -1); \
	  if ! command -v lintian >/dev/null; then echo "SKIPPING lintian: not installed (install lintian as root)"; else \
	    report=$$(lintian -I --fail-on none "$$deb" 2>/dev/null); \
	    [ -z "$$report" ] || echo "$$report"; \
	    if echo "$$report" | grep -Eq '^[EW]: |hardening-'; then echo "lintian: errors, warnings or hardening tags"; exit 1; fi; \
	    echo "lintian: no error, no warning, no hardening tag"; fi
	@root=$$(mktemp -d /tmp/jumbmain-pkg.XXXXXX) && game=$$(mktemp -d /tmp/jumbmain-pkg-game.XXXXXX) && \
	  dpkg-deb -x $$(ls -t $(DEB_BUILD)/jumbmain_*.deb | head -1) "$$root" && \
	  for f in man/man1/jumbmain.1.gz doc/jumbmain/README.md doc/jumbmain/copyright doc/jumbmain/changelog.gz; do \
	    test -f "$$root/usr/share/$$f" || echo "usr/share/$$f" >>"$$game/missing"; done; \
	  cp demo/* "$$game"/ && cd "$$game" && \
	  "$$root/usr/bin/jumbmain" GAME.CFG /E </dev/null >"$$game/out.txt"; status=$$?; \
	  echo "Packaged jumbmain in event mode on the demo game: exit status $$status, output: $$(tr -d '\r' <"$$game/out.txt" | tr '\n' ' ')"; \
	  if [ -e "$$game/missing" ]; then echo "The package lacks" $$(cat "$$game/missing"); status=1; fi; \
	  rm -rf "$$root" "$$game"; test $$status = 0

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD)-gcc $(RELEASE_BUILD)-clang $(DEB_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
