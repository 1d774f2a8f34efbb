# Thin wrapper around CMake: `make run` starts the program, `make test` runs every test.
BUILD          ?= build
TEST_BUILD     ?= build-test
MEMCHECK_BUILD ?= build-memcheck
FUZZ_BUILD     ?= build-fuzz
BENCH_BUILD    ?= build-bench
SHOTS_BUILD    ?= build-screenshots
JOBS           ?= $(shell nproc)
# libFuzzer needs clang; Debian's clang 16 is the first whose C++20 library
# support covers std::source_location.
FUZZ_CXX       ?= clang++-16
# Seconds per fuzz target: a short run in `make test`, a long one in `make fuzz`.
FUZZ_SECONDS      ?= 20
FUZZ_LONG_SECONDS ?= 600

# The web page's port for `make web`.
WEB_PORT       ?= 8080

.PHONY: all build run test memcheck-build fuzz-build fuzz-check fuzz bench screenshots install uninstall deb clean web bench-web

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANK_TESTS=OFF
	cmake --build $(BUILD) --target zank-app

run: build
	./$(BUILD)/zank-app

# The suite under the sanitizers; one end-to-end run of a build without them
# under valgrind (the suite's memcheck test); then a short fuzz run.
test: memcheck-build
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANK_STRICT=ON -DZANK_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ZANK_MEMCHECK_BINARY=$(abspath $(MEMCHECK_BUILD))/zank-app ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-check

memcheck-build:
	cmake -S . -B $(MEMCHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANK_STRICT=ON -DZANK_TESTS=OFF -DZANK_WEB=OFF
	cmake --build $(MEMCHECK_BUILD) --target zank-app

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZANK_SANITIZE=ON -DZANK_FUZZ=ON -DZANK_TESTS=OFF -DZANK_WEB=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-check: fuzz-build
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz: fuzz-build
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS)

# Figures of the release build in a pseudo-terminal, and the in-process costs.
bench:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANK_TESTS=OFF -DZANK_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/pty_bench $(BENCH_BUILD)/zank-app $(BENCH_BUILD)/bench/raw_echo
	$(BENCH_BUILD)/bench/core_bench

# The README's pictures: each screen as a PC shows it, in doc/screens; and
# the web page's title in headless Chromium, on a desktop and on a phone
# (their tests, saving the pictures).
screenshots:
	cmake -S . -B $(SHOTS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANK_TESTS=OFF -DZANK_SCREENSHOTS=ON
	cmake --build $(SHOTS_BUILD) --target zank-screenshots zank-app zank_web
	./$(SHOTS_BUILD)/tools/screenshot/zank-screenshots doc/screens
	ZANK_WEB_SCREENSHOT=$(abspath doc/screens/web.png) ZANK_APP_BINARY=$(abspath $(SHOTS_BUILD))/zank-app \
	  ZANK_SCREENSHOTS_TOOL=$(abspath $(SHOTS_BUILD))/tools/screenshot/zank-screenshots \
	  ZANK_BUILD_DIR=$(abspath $(SHOTS_BUILD)) node --test --test-name-pattern='shows the title' tests/web/web_e2e.test.mjs
	ZANK_WEB_PHONE_SCREENSHOT=$(abspath doc/screens/web-phone.png) ZANK_APP_BINARY=$(abspath $(SHOTS_BUILD))/zank-app \
	  ZANK_SCREENSHOTS_TOOL=$(abspath $(SHOTS_BUILD))/tools/screenshot/zank-screenshots \
	  ZANK_BUILD_DIR=$(abspath $(SHOTS_BUILD)) node --test --test-name-pattern='turned sideways' tests/web/web_phone.test.mjs
	@echo doc/screens/web.png doc/screens/web-phone.png

# The web page on http://127.0.0.1:$(WEB_PORT)/, to try it in a browser:
# nginx with the shipped site, without TLS, in front of the program's web
# door, which systemd-socket-activate starts per connection.
web: build
	cmake --build $(BUILD) --target zank_web
	node tools/serve-web.mjs $(BUILD) $(WEB_PORT)

# Everything installed is built first: the program, and the web page where
# npm is at hand (npm ci fetches xterm.js for it).
install: build
	cmake --build $(BUILD)
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# Every file the last install put down, as its manifest lists them (under
# DESTDIR when set), and the program's folders it leaves empty.
uninstall:
	cmake --build $(BUILD) --target uninstall

# The Debian packages zank-app and zank-app-web, in the folder above this
# one. npm ci first puts the page's runtime packages alone (no test tools)
# into DEB_NODE_DIR, which the package build takes as ZANK_NODE_DIR and its
# clean step leaves alone: dpkg-buildpackage itself needs no network.
DEB_NODE_DIR ?= build-node
deb: $(DEB_NODE_DIR)/npm-ci.stamp
	ZANK_NODE_DIR=$(abspath $(DEB_NODE_DIR)) dpkg-buildpackage -us -uc -b

$(DEB_NODE_DIR)/npm-ci.stamp: package.json package-lock.json
	mkdir -p $(DEB_NODE_DIR)
	cp package.json package-lock.json $(DEB_NODE_DIR)/
	npm ci --prefix $(DEB_NODE_DIR) --omit=dev --no-audit --no-fund --ignore-scripts
	touch $@

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(MEMCHECK_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(SHOTS_BUILD)

# Telnet sessions through socat: 10, 100 and 500 each typing an application,
# then 100, 1000 and 4000 held open at the title at once; then 600 sessions
# to the title and a hang-up, what the end and the whole session cost.
.PHONY: bench-telnet
bench-telnet:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANK_TESTS=OFF -DZANK_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/telnet_load_bench $(BENCH_BUILD)/zank-app $(BENCH_BUILD)/tests/support/zank_telnet_client
	$(BENCH_BUILD)/bench/run_end_bench $(BENCH_BUILD)/zank-app $(BENCH_BUILD)/bench/telnet_floor 600
	$(BENCH_BUILD)/bench/proxy_frame_bench $(BENCH_BUILD)/zank-app

# Connect to the title's first complete frame: in headless Chromium through
# nginx and the web door, and over a plain telnet socket; and a first visit
# on an emulated Fast 3G link, the page compressed and not.
bench-web:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANK_TESTS=OFF -DZANK_BENCH=ON -DZANK_SCREENSHOTS=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zank-app zank-screenshots zank_web
	node bench/web_frame_bench.mjs $(BENCH_BUILD)
