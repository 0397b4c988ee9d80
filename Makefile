# Entry points: make run | make test | make bench. Each installs what it needs first.
SHELL := /bin/bash
.DEFAULT_GOAL := run

BUILD_DIR   := build
RESULTS_DIR := $(BUILD_DIR)/test-results
JOBS        := $(shell nproc)

APT_PACKAGES := build-essential cmake pkg-config git curl ca-certificates \
	nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libicu-dev libzip-dev libexpat1-dev \
	libpugixml-dev libfreexl-dev libbrotli-dev libwebkit2gtk-4.1-dev libgtk-3-dev \
	libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev \
	xvfb xauth chromium python3 imagemagick x11-utils

.PHONY: run test bench deps apt-deps npm-deps build page backend \
	test-backend test-ui test-e2e test-smoke test-summary clean lint lint-ui format-ui

# --- set-up -----------------------------------------------------------------------
apt-deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "installing:" $$missing; \
		SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
		$$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi
	@# Node.js may come from another source than Debian's archive; install Debian's only when none is there.
	@command -v node >/dev/null && command -v npm >/dev/null || { \
		SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
		$$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq nodejs npm; }

# npm ci only when the lock file changed; install scripts stay off (nothing is built or fetched by them).
node_modules/.installed: package-lock.json package.json
	npm ci --ignore-scripts --no-audit --no-fund
	@touch $@

npm-deps: node_modules/.installed

deps: apt-deps npm-deps

# --- build ------------------------------------------------------------------------
$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S backend -B $(BUILD_DIR) -DWERROR=ON

page: deps
	@if [ -f vite.config.js ]; then npx vite build --logLevel warn; fi

backend: deps page $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: backend

run: build
	./$(BUILD_DIR)/catalogo_tamvik

# --- lint and format ----------------------------------------------------------------
PAGE_SOURCES := 'ui/**/*.{js,jsx,mjs,css}' vite.config.js eslint.config.js 'backend/devtools/*.mjs'

lint: lint-ui

lint-ui: npm-deps
	npx eslint .
	npx prettier --check $(PAGE_SOURCES)

format-ui: npm-deps
	npx prettier --write $(PAGE_SOURCES)

# --- tests ------------------------------------------------------------------------
# Every suite writes JUnit XML into $(RESULTS_DIR); the summary sums them all. The run
# fails when any test failed or any suite itself failed (even one that wrote no report).
test: build lint
	@rm -rf $(RESULTS_DIR) && mkdir -p $(RESULTS_DIR)
	@status=0; \
	for suite in test-backend test-ui test-e2e test-smoke; do \
		$(MAKE) --no-print-directory $$suite || status=1; \
	done; \
	node backend/devtools/test_summary.mjs $(RESULTS_DIR) || status=1; \
	exit $$status

test-backend:
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --output-junit test-results/backend.xml

test-ui:
	@if [ -d ui/tests/unit ]; then npx vitest run --reporter=default --reporter=junit \
		--outputFile.junit=$(RESULTS_DIR)/ui-unit.xml; fi

test-e2e:
	@if [ -f ui/tests/e2e/run.mjs ]; then node ui/tests/e2e/run.mjs --junit $(RESULTS_DIR)/e2e.xml; fi

test-smoke:
	@if [ -f backend/devtools/smoke.mjs ]; then node backend/devtools/smoke.mjs --junit $(RESULTS_DIR)/smoke.xml; fi

# --- benchmarks -------------------------------------------------------------------
bench: deps page
	cmake -S backend -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@for b in $(BUILD_DIR)-bench/bench/*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done
	@echo "== the page's PDF catalogue with photographs" && node ui/tests/e2e/run.mjs --bench --only print \
		--host $(BUILD_DIR)-bench/catalog_bridge_host

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench dist
