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

# The Windows platform layer, cross-built with mingw-w64 and tested under wine on a private
# X screen. Its build folder holds the wine prefix too, so nothing is written to ~/.wine.
.PHONY: build-windows test-windows clean-windows
build-windows: deps
	WINEPREFIX=$(CURDIR)/$(BUILD)-windows/wineprefix cmake -S tests/windows -B $(BUILD)-windows \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DZARVI_WERROR=ON
	WINEPREFIX=$(CURDIR)/$(BUILD)-windows/wineprefix cmake --build $(BUILD)-windows -j $(JOBS)
test-windows: build-windows
	tests/windows/run-windows-tests.sh $(BUILD)-windows
test: test-windows
clean-windows:
	rm -rf $(BUILD)-windows
clean: clean-windows

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan
