# The two everyday commands:
#   make run    build, then start jumbmain on a scratch copy of the demo game
#   make check  build with warnings as errors and run every test
.PHONY: all build run check unit e2e-deps realterm-deps asan fuzz package clean

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
E2E        ?= ON
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 30
E2E_PACKAGES := python3-pyte python3-pexpect python3-pytest
HAVE_E2E = /usr/bin/python3 -c 'import pyte, pexpect, pytest' >/dev/null 2>&1

all: build

build:
	cmake -S . -B $(BUILD) -DJUMB_E2E=$(E2E) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: E2E = OFF
run: build
	@scratch=$$(mktemp -d /tmp/jumbmain-demo.XXXXXX) && cp -p demo/* "$$scratch"/ && \
	  echo "Demo game copied to $$scratch" && cd "$$scratch" && \
	  "$(CURDIR)/$(BUILD)/jumbmain" GAME.CFG

# The end-to-end tests need Debian's pyte, pexpect and pytest for
# /usr/bin/python3; install them when they are missing and we are root.
e2e-deps:
	@if ! $(HAVE_E2E); then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing $(E2E_PACKAGES) for the end-to-end tests"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(E2E_PACKAGES) >/dev/null; \
	  fi; \
	fi

# The real-terminal tests (tests/realterm) need a virtual X display, the
# key-event tool, screenshots and the terminal emulators; installed when
# missing and we are root.
REALTERM_PACKAGES := xvfb xdotool imagemagick xterm rxvt-unicode stterm sakura screen fonts-dejavu
HAVE_REALTERM = for t in Xvfb xdotool import xterm urxvt stterm sakura screen; do command -v $$t >/dev/null || exit 1; done
realterm-deps:
	@if ! ( $(HAVE_REALTERM) ); then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing $(REALTERM_PACKAGES) for the real-terminal tests"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(REALTERM_PACKAGES) >/dev/null; \
	  else echo "SKIPPING real-terminal tests: install $(REALTERM_PACKAGES) as root"; fi; \
	fi

check: e2e-deps realterm-deps
	@if $(HAVE_E2E); then e2e=ON; else e2e=OFF; \
	  echo "SKIPPING end-to-end tests: /usr/bin/python3 lacks pyte/pexpect/pytest (install $(E2E_PACKAGES) as root)"; fi; \
	  $(MAKE) --no-print-directory build E2E=$$e2e
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory package
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory fuzz

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B $(ASAN_BUILD) -DJUMB_SANITIZE=ON -DJUMB_E2E=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -L unit

# Each libFuzzer target for FUZZ_SECONDS under the sanitizers (needs clang).
fuzz:
	@if ! command -v clang++ >/dev/null; then echo "SKIPPING fuzzing: clang++ not found"; exit 0; fi; \
	  CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DJUMB_FUZZ=ON -DJUMB_SANITIZE=ON -DJUMB_TESTS=OFF >/dev/null && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	  for f in $(FUZZ_BUILD)/*_fuzz; do \
	    [ -x "$$f" ] || continue; \
	    echo "Fuzzing $$(basename $$f) for $(FUZZ_SECONDS) s"; \
	    mkdir -p $(FUZZ_BUILD)/corpus-$$(basename $$f); \
	    "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $(FUZZ_BUILD)/corpus-$$(basename $$f) 2>$(FUZZ_BUILD)/$$(basename $$f).log \
	      || { tail -50 $(FUZZ_BUILD)/$$(basename $$f).log; exit 1; }; \
	    tail -1 $(FUZZ_BUILD)/$$(basename $$f).log; \
	  done

# The Debian package: built, unpacked into a scratch root, and its binary run
# once in event mode on a copy of the demo game.
package:
	@if command -v man >/dev/null; then \
	  warnings=$$(MANWIDTH=80 man --warnings -E UTF-8 -l doc/jumbmain.1 2>&1 >/dev/null); \
	  if [ -n "$$warnings" ]; then echo "$$warnings"; exit 1; fi; \
	  echo "Man page renders without warnings"; fi
	cd $(BUILD) && cpack -G DEB >/dev/null
	@root=$$(mktemp -d /tmp/jumbmain-pkg.XXXXXX) && game=$$(mktemp -d /tmp/jumbmain-pkg-game.XXXXXX) && \
	  dpkg-deb -x $$(ls -t $(BUILD)/jumbmain_*.deb | head -1) "$$root" && \
	  test -f "$$root/usr/share/man/man1/jumbmain.1" && test -f "$$root/usr/share/doc/jumbmain/README.md" && \
	  cp demo/* "$$game"/ && cd "$$game" && \
	  "$$root/usr/bin/jumbmain" GAME.CFG /E </dev/null >"$$game/out.txt"; status=$$?; \
	  echo "Packaged jumbmain in event mode on the demo game: exit status $$status, output: $$(tr -d '\r' <"$$game/out.txt" | tr '\n' ' ')"; \
	  rm -rf "$$root" "$$game"; test $$status = 0

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
