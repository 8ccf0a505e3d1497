# The two commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: run test deps frontend build build-asan build-tsan test-unit test-asan test-tsan test-frontend test-e2e clean

deps:
	@scripts/install-deps.sh
	@if [ -f frontend/package.json ]; then scripts/frontend-deps.sh; fi

frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: frontend
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVI_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DZARVI_WERROR=ON -DZARVI_SANITIZE=address -DZARVI_GUI=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DZARVI_WERROR=ON -DZARVI_SANITIZE=thread -DZARVI_GUI=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS) --target zarvi_runtime_tests

run: build
	$(BUILD)/zarvi-translator

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

test-asan: build-asan
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -LE e2e

test-tsan: build-tsan
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS) -R '^runtime\.'

test-frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent test; fi

test-e2e: build
	cd $(BUILD) && ctest --output-on-failure -L e2e

test: test-unit test-asan test-tsan test-frontend test-e2e

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan

# Installed like a Linux desktop program, for one user by default: the executable, its
# desktop entry and its icons under PREFIX. A user-local install is one the updater can
# replace. `make uninstall` removes exactly the files that `make install` puts there.
PREFIX ?= $(HOME)/.local
INSTALLED_ICONS = 32x32 128x128 128x128@2
INSTALLED_FILES = bin/zarvi-translator share/applications/zarvi-translator.desktop \
  $(foreach size,$(INSTALLED_ICONS),share/icons/hicolor/$(size)/apps/zarvi-translator.png)

.PHONY: install install-files uninstall

install: build
	@$(MAKE) --no-print-directory install-files

install-files:
	@test -x $(BUILD)/zarvi-translator || { echo "$(BUILD)/zarvi-translator is missing: run make build first"; exit 1; }
	install -D -m 755 $(BUILD)/zarvi-translator $(DESTDIR)$(PREFIX)/bin/zarvi-translator
	install -d $(DESTDIR)$(PREFIX)/share/applications
	sed 's|@BINDIR@|$(PREFIX)/bin|' assets/zarvi-translator.desktop.in > $(DESTDIR)$(PREFIX)/share/applications/zarvi-translator.desktop
	chmod 644 $(DESTDIR)$(PREFIX)/share/applications/zarvi-translator.desktop
	install -D -m 644 icons/32x32.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/32x32/apps/zarvi-translator.png
	install -D -m 644 icons/128x128.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/128x128/apps/zarvi-translator.png
	install -D -m 644 icons/128x128@2x.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/128x128@2/apps/zarvi-translator.png

uninstall:
	rm -f $(addprefix $(DESTDIR)$(PREFIX)/,$(INSTALLED_FILES))
