# The two commands: `make run` and `make test`. Both install what is missing first.
#
# Build folders:
#   $(BUILD)        the program (RelWithDebInfo, with the GUI), the benchmarks, the build tools
#                   and the end-to-end helpers: `make build`, which `make test` builds whole;
#                   `make run` and `make install` build the program alone
#   $(BUILD)-asan   every suite but the end-to-end ones, with ASan and UBSan: the unit run
#                   (the unit suites are built there only, not in $(BUILD) as well)
#   $(BUILD)-tsan   the runtime suite, with TSan
#   $(BUILD)-fuzz   the libFuzzer harnesses (fuzz/, clang-16)
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# Fuzz targets running at once in `make fuzz` and `make test`'s short run (one process each).
FUZZ_JOBS ?= 1
# Seconds per fuzz target inside `make test`: enough to show a broken harness.
FUZZ_SMOKE_SECONDS ?= 3

# What the end-to-end suites run: the program and their helpers.
E2E_TARGETS = zarvi-translator zarvi-translator-update-test zarvi_e2e_x11 zarvi_e2e_editor \
  zarvi_shell_integration_tests embed_assets
# What `make build` builds: that, every benchmark (bench/) and every build tool (tools/).
BUILD_TARGETS = $(E2E_TARGETS) zarvi_benchmarks
# Every build compiles each folder as one translation unit (cmake/Unity.cmake), which takes a
# clean build, as `make test` makes them, a fraction of the time; while editing one file of the
# program, `make build ZARVI_UNITY=OFF` recompiles that file alone. Line tables are all a
# sanitizer report needs for its stack traces; full debug information would make the compile and
# above all the links of the instrumented suites slower.
ZARVI_UNITY ?= ON
SANITIZER_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DZARVI_WERROR=ON -DZARVI_GUI=OFF -DZARVI_BENCH=OFF \
  -DZARVI_UNITY=$(ZARVI_UNITY) -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1

.PHONY: run test deps frontend configure program build build-e2e build-benchmarks build-asan build-tsan \
	build-fuzz test-unit test-asan test-tsan test-frontend test-e2e test-e2e-beside test-fuzz fuzz clean

## Setup
#
# Each set-up step leaves a stamp and runs again only when what it reads has changed, so an
# everyday `make build` or `make run` goes straight to the compiler:
#   the Debian packages   when scripts/install-deps.sh changes ($(STAMPS)/system-deps)
#   npm ci                when frontend/package-lock.json changes (scripts/frontend-deps.sh)
#   the front end's build when a file of frontend/ changes, or frontend/dist/ is gone
#   cmake's configure     when its arguments change (cmake re-runs it itself for CMake files)
STAMPS = $(BUILD)/.stamps
FRONTEND_DEPS_STAMP = frontend/node_modules/.package-lock.stamp
FRONTEND_BUILD_STAMP = frontend/node_modules/.frontend-build.stamp
# Everything in frontend/ but what npm, Vite and the coverage run write.
FRONTEND_INPUTS := $(shell find frontend -path frontend/node_modules -prune -o -path frontend/dist -prune \
  -o -path frontend/coverage -prune -o -type f -print 2>/dev/null)

ifneq ($(wildcard frontend/package.json),)
deps: $(STAMPS)/system-deps $(FRONTEND_DEPS_STAMP)
frontend: $(FRONTEND_BUILD_STAMP)
else
deps: $(STAMPS)/system-deps
frontend: deps
endif

$(STAMPS)/system-deps: scripts/install-deps.sh
	@scripts/install-deps.sh
	@mkdir -p $(@D) && touch $@

# npm needs the Debian packages first, but a new package list alone does not mean a new npm ci.
$(FRONTEND_DEPS_STAMP): frontend/package-lock.json | $(STAMPS)/system-deps
	@scripts/frontend-deps.sh

$(FRONTEND_BUILD_STAMP): $(FRONTEND_INPUTS) $(FRONTEND_DEPS_STAMP) $(if $(wildcard frontend/dist/index.html),,FORCE)
	cd frontend && npm run --silent build
	@touch $@

.PHONY: FORCE
FORCE:

# $(call cmake-configure,<build folder>,<cmake arguments>): the configure step, skipped when the
# folder was last configured with the same arguments. Every build folder is a Ninja one
# (scripts/cmake-configure.sh): it keeps both cores busy to the end of a build where make's
# generator waits on each target.
define cmake-configure
@if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $(1)/.configured-with 2>/dev/null)" != '$(strip $(2))' ]; then \
  echo 'cmake -G Ninja -S . -B $(1) $(strip $(2))' && scripts/cmake-configure.sh . $(1) $(2) && \
  echo '$(strip $(2))' > $(1)/.configured-with; fi
endef

## Builds

configure: frontend
	$(call cmake-configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVI_WERROR=ON -DZARVI_UNITY=$(ZARVI_UNITY) $(CMAKE_FLAGS))

# The program alone, with the front end it embeds.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target zarvi-translator

build: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(BUILD_TARGETS)

# `make build` in two: what the end-to-end suites run, and the benchmarks.
build-e2e: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(E2E_TARGETS)
build-benchmarks: configure
	cmake --build $(BUILD) -j $(JOBS) --target zarvi_benchmarks

build-asan: deps
	$(call cmake-configure,$(BUILD)-asan,$(SANITIZER_FLAGS) -DZARVI_SANITIZE=address)
	cmake --build $(BUILD)-asan -j $(JOBS)

build-tsan: deps
	$(call cmake-configure,$(BUILD)-tsan,$(SANITIZER_FLAGS) -DZARVI_SANITIZE=thread)
	cmake --build $(BUILD)-tsan -j $(JOBS) --target zarvi_base_runtime_tests

run: program
	$(BUILD)/zarvi-translator

## Tests

# The unit suites run once, in the ASan+UBSan build.
test-unit: build-asan
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -LE e2e

test-asan: test-unit

test-tsan: build-tsan
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS) -R '^base\.runtime\.'

# As many Vitest workers as JOBS: by default it takes every core, loaded or not. On a loaded
# machine a case that mounts a whole view can take longer than Vitest's 5 s per case; 30 s
# still ends a case that hangs.
test-frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent test -- --maxWorkers=$(JOBS) --testTimeout=30000; fi

# The end-to-end suites and the build tools' tests (these need the GUI build).
E2E_RUN = cd $(BUILD) && ctest --output-on-failure -L 'e2e|tools'
test-e2e: build-e2e
	$(E2E_RUN)

# `make test`'s end-to-end run. It mostly waits (for windows, pages and loopback servers), so
# the builds it does not need go on beside it at the lowest priority, taking only the processor
# time it leaves: the rest of `make build` (a benchmark that stops compiling fails the run), the
# fuzz harnesses and the Windows layer. Their output follows the run's.
test-e2e-beside: build-e2e
	@beside=$(BUILD)/beside-e2e.log; \
	nice -n 19 $(MAKE) --no-print-directory build-benchmarks build-fuzz build-windows >$$beside 2>&1 & builds=$$!; \
	status=0; ( $(E2E_RUN) ) || status=$$?; \
	wait $$builds || status=$$?; \
	echo "--- the builds beside the end-to-end run ($$beside):"; cat $$beside; exit $$status

build-fuzz: deps
	JOBS=$(JOBS) scripts/run-fuzz.sh --build-only $(BUILD)-fuzz

test-fuzz: deps
	JOBS=$(JOBS) FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzz.sh $(FUZZ_SMOKE_SECONDS) $(BUILD)-fuzz

fuzz: deps
	JOBS=$(JOBS) FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzz.sh $(FUZZ_SECONDS) $(BUILD)-fuzz

# Every #include under src/ against the directions the layers allow. First in `make test`:
# it takes a moment, and a back edge fails the run before anything is built.
.PHONY: test-layers
test-layers:
	python3 scripts/check-layers.py

test: test-layers test-unit test-tsan test-frontend test-e2e-beside test-fuzz

# The Windows platform layer, cross-built with mingw-w64 and tested under wine on a private
# X screen. Its build folder holds the wine prefix too, so nothing is written to ~/.wine.
.PHONY: build-windows test-windows clean-windows
build-windows: deps
	WINEPREFIX=$(CURDIR)/$(BUILD)-windows/wineprefix scripts/cmake-configure.sh tests/platform/windows $(BUILD)-windows \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DZARVI_WERROR=ON
	WINEPREFIX=$(CURDIR)/$(BUILD)-windows/wineprefix cmake --build $(BUILD)-windows -j $(JOBS)
test-windows: build-windows
	tests/platform/windows/run-windows-tests.sh $(BUILD)-windows
test: test-windows
clean-windows:
	rm -rf $(BUILD)-windows
clean: clean-windows

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz

# Installed like a Linux desktop program, for one user by default: the executable, its
# desktop entry and its icons under PREFIX. A user-local install is one the updater can
# replace. `make uninstall` removes exactly the files that `make install` puts there, then the
# folders on their paths that are left empty (PREFIX itself stays).
PREFIX ?= $(HOME)/.local
INSTALLED_ICONS = 32x32 128x128 128x128@2
INSTALLED_FILES = bin/zarvi-translator share/applications/zarvi-translator.desktop \
  $(foreach size,$(INSTALLED_ICONS),share/icons/hicolor/$(size)/apps/zarvi-translator.png)
# Deepest first, so that a folder emptied by the one before it goes too.
INSTALLED_DIRS = $(foreach size,$(INSTALLED_ICONS),share/icons/hicolor/$(size)/apps share/icons/hicolor/$(size)) \
  share/icons/hicolor share/icons share/applications share bin

.PHONY: install install-files uninstall

install: program
	@$(MAKE) --no-print-directory install-files

install-files:
	@test -x $(BUILD)/zarvi-translator || { echo "$(BUILD)/zarvi-translator is missing: run make program first"; exit 1; }
	install -D -m 755 $(BUILD)/zarvi-translator $(DESTDIR)$(PREFIX)/bin/zarvi-translator
	install -d $(DESTDIR)$(PREFIX)/share/applications
	sed 's|@BINDIR@|$(PREFIX)/bin|' assets/zarvi-translator.desktop.in > $(DESTDIR)$(PREFIX)/share/applications/zarvi-translator.desktop
	chmod 644 $(DESTDIR)$(PREFIX)/share/applications/zarvi-translator.desktop
	install -D -m 644 icons/32x32.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/32x32/apps/zarvi-translator.png
	install -D -m 644 icons/128x128.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/128x128/apps/zarvi-translator.png
	install -D -m 644 icons/128x128@2x.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/128x128@2/apps/zarvi-translator.png

uninstall:
	rm -f $(addprefix $(DESTDIR)$(PREFIX)/,$(INSTALLED_FILES))
	@for dir in $(addprefix $(DESTDIR)$(PREFIX)/,$(INSTALLED_DIRS)); do \
	  if [ -d "$$dir" ]; then rmdir --ignore-fail-on-non-empty "$$dir"; fi; done
