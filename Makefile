# Entry points: make run | make test | make bench. Each installs what it needs first.
SHELL := /bin/bash
.DEFAULT_GOAL := run

BUILD_DIR   := build
RESULTS_DIR := $(BUILD_DIR)/test-results
JOBS        := $(shell nproc)

APT_PACKAGES := build-essential cmake pkg-config git curl ca-certificates locales-all \
	nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libicu-dev libzip-dev libexpat1-dev \
	libbrotli-dev zlib1g-dev libx11-dev libwebkit2gtk-4.1-dev libgtk-3-dev \
	libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev \
	xvfb xauth chromium python3 imagemagick time x11-utils clang-format clang-tidy-19

.PHONY: run test bench deps apt-deps npm-deps build page backend \
	test-backend test-ui test-e2e test-smoke clean \
	check-layers check-docs lint lint-ui lint-backend format-ui format-backend format-check-backend sample-data run-data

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
# The benchmarks are configured but not built here: clang-tidy lints them from this build's
# compile commands, and make bench builds them in a Release build of their own.
$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S backend -B $(BUILD_DIR) -DWERROR=ON -DBUILD_BENCH=ON -DBENCH_IN_ALL=OFF

page: deps
	npx vite build --logLevel warn

backend: deps page $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: backend

# make run opens the application on the first run's data folder of the build (the
# user's own data folder and protected key copy are never touched); running
# build/catalogo_tamvik directly uses the real data folder.
SAMPLE_DATA_HOME   := $(CURDIR)/$(BUILD_DIR)/sample-data
SAMPLE_CONFIG_HOME := $(CURDIR)/$(BUILD_DIR)/sample-config

run: build run-data
	env -u DESCRYPT_KEY -u DECRYPT_KEY XDG_DATA_HOME=$(SAMPLE_DATA_HOME) XDG_CONFIG_HOME=$(SAMPLE_CONFIG_HOME) \
		./$(BUILD_DIR)/catalogo_tamvik

# The sample catalogue with its photographs, linked by index_images, some encrypted
# under a sample key made for this build; made again only when its sources change.
run-data: $(SAMPLE_DATA_HOME)/.prepared

$(SAMPLE_DATA_HOME)/.prepared: data/catalog.db backend/devtools/prepare_sample_data.mjs \
		backend/devtools/sample_photos.mjs backend/devtools/artwork_canvas.mjs | backend
	node backend/devtools/prepare_sample_data.mjs --data-home $(SAMPLE_DATA_HOME) \
		--config-home $(SAMPLE_CONFIG_HOME) --invoke $(BUILD_DIR)/catalog_invoke
	@touch $@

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
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --output-junit $(abspath $(RESULTS_DIR))/backend.xml

test-ui:
	npx vitest run --reporter=default --reporter=junit --outputFile.junit=$(RESULTS_DIR)/ui-unit.xml

test-e2e:
	node ui/tests/e2e/run.mjs --junit $(RESULTS_DIR)/e2e.xml

test-smoke:
	node ui/tests/e2e/smoke.mjs --junit $(RESULTS_DIR)/smoke.xml

# --- lint and format ----------------------------------------------------------------
lint: check-layers check-docs format-check-backend lint-backend lint-ui

# Our C++ sources (the generated ones and the SQLite amalgamation are not ours to format).
BACKEND_SOURCES = $(shell git ls-files 'backend/src/*.cpp' 'backend/src/*.h' 'backend/devtools/*.cpp' \
	'backend/devtools/*.h' 'backend/tests/*.cpp' 'backend/tests/*.h' 'backend/bench/*.cpp' 'backend/bench/*.h' \
	'backend/fuzz/*.cpp' 'backend/fuzz/*.h')
# clang-tidy reads the build's compile_commands.json and lints every C++ file of ours.
# libstdc++ 12's own std::stable_sort calls the deprecated std::get_temporary_buffer, which clang 19
# reports at our call sites; g++ -Werror still refuses deprecated calls of our own.
TIDY_FILES := .*/backend/(src|devtools|tests|bench|fuzz)/.*\.cpp$$

# An #include that runs the wrong way between the backend's layers fails the build.
check-layers: apt-deps
	python3 backend/devtools/check_layers.py

# A path that docs/architecture.md names in backticks and the checkout lacks fails too.
check-docs: apt-deps
	python3 backend/devtools/check_doc_paths.py

lint-backend: apt-deps $(BUILD_DIR)/CMakeCache.txt
	run-clang-tidy-19 -p $(BUILD_DIR) -j $(JOBS) -quiet -extra-arg=-Wno-string-concatenation \
		-extra-arg=-Wno-deprecated-declarations '$(TIDY_FILES)'

format-backend: apt-deps
	clang-format -i $(BACKEND_SOURCES)

format-check-backend: apt-deps
	clang-format --dry-run -Werror $(BACKEND_SOURCES)

PAGE_SOURCES := 'ui/**/*.{js,jsx,mjs,css}' vite.config.js eslint.config.js 'backend/devtools/*.mjs'

lint-ui: npm-deps
	npx eslint .
	npx prettier --check $(PAGE_SOURCES)

format-ui: npm-deps
	npx prettier --write $(PAGE_SOURCES)

# --- sample data ----------------------------------------------------------------------
# data/catalog.db is built from its readable source with the application's own schema.
sample-data: backend
	./$(BUILD_DIR)/catalog_sample data/sample-catalog.sql data/catalog.db

# --- benchmarks -------------------------------------------------------------------
bench: deps page
	cmake -S backend -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@# The window benchmark opens the sample data folder, made here as make run-data makes it.
	node backend/devtools/prepare_sample_data.mjs --data-home $(BUILD_DIR)-bench/sample-data \
		--config-home $(BUILD_DIR)-bench/sample-config --invoke $(BUILD_DIR)-bench/catalog_invoke
	@touch $(BUILD_DIR)-bench/sample-data/.prepared
	@status=0; for b in $(BUILD_DIR)-bench/bench/*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" || status=1; done; exit $$status
	@echo "== the page's PDF catalogue with photographs" && node ui/tests/e2e/run.mjs --bench --only print \
		--host $(BUILD_DIR)-bench/catalog_bridge_host

# --- fuzzing ----------------------------------------------------------------------
# make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS="url xls"]: each parser of outside bytes under
# libFuzzer with ASan and UBSan (Debian's clang, its own build folder), for FUZZ_SECONDS each.
# New crashes, hangs and blow-ups are copied into backend/fuzz/regressions/, which make test replays.
FUZZ_PACKAGES  := clang-19 libclang-rt-19-dev
FUZZ_BUILD_DIR := $(BUILD_DIR)-fuzz
FUZZ_SECONDS   := 60
FUZZ_TARGETS   :=
.PHONY: fuzz fuzz-deps

fuzz-deps: deps
	@$(MAKE) --no-print-directory apt-deps APT_PACKAGES="$(FUZZ_PACKAGES)"

fuzz: fuzz-deps
	cmake -S backend -B $(FUZZ_BUILD_DIR) -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
		-DBUILD_FUZZ=ON -DBUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	backend/fuzz/run_fuzz.sh $(FUZZ_BUILD_DIR)/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# --- sanitizers -------------------------------------------------------------------
# make sanitize: everything ctest runs, built with g++ under ASan and UBSan in build-asan/,
# and the suites that start threads (pools, loopback servers, photograph and print threads,
# the hosts they start) under TSan in build-tsan/. A report fails the run: ASan and TSan halt
# at the first, UBSan does not recover. Every process, the programs the tests start among
# them, writes its reports into <build>/sanitizer-reports/, shown and counted at the end, as
# a child's standard error may be kept by its test. Third-party leaks and races are
# suppressed in backend/sanitizers/, each with its reason; our own code never is.
SANITIZE_PACKAGES := libasan8 libubsan1 libtsan2
ASAN_BUILD_DIR    := $(BUILD_DIR)-asan
TSAN_BUILD_DIR    := $(BUILD_DIR)-tsan
ASAN_SANITIZERS   := address,undefined
TSAN_SUITES       := devtools images lib platform print shell sync tools
SANITIZER_DIR     := $(CURDIR)/backend/sanitizers
.PHONY: sanitize sanitize-deps sanitize-asan sanitize-tsan

sanitize-deps: deps
	@$(MAKE) --no-print-directory apt-deps APT_PACKAGES="$(SANITIZE_PACKAGES)"

# sanitize_configure(folder, sanitizers): the normal build's type, the sanitizers on every
# C and C++ file and every link; no benchmarks.
sanitize_configure = cmake -S backend -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=OFF \
	-DCMAKE_C_FLAGS="-fsanitize=$(2) -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	-DCMAKE_CXX_FLAGS="-fsanitize=$(2) -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$(2)" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$(2)"

# sanitize_run(folder, ctest arguments): ctest, each process writing its reports under the
# folder; fails when ctest does or when any report was written.
sanitize_run = reports=$(abspath $(1))/sanitizer-reports; rm -rf $$reports && mkdir -p $$reports; \
	status=0; (cd $(1) && ctest -j $(JOBS) --output-on-failure $(2)) || status=1; \
	for f in $$reports/*; do [ -e "$$f" ] || continue; echo "== $$f"; cat "$$f"; status=1; done; \
	exit $$status

sanitize-asan: sanitize-deps page
	$(call sanitize_configure,$(ASAN_BUILD_DIR),$(ASAN_SANITIZERS))
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$(abspath $(ASAN_BUILD_DIR))/sanitizer-reports/report; \
	export LSAN_OPTIONS=suppressions=$(SANITIZER_DIR)/lsan.supp:print_suppressions=0; \
	export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(abspath $(ASAN_BUILD_DIR))/sanitizer-reports/report; \
	$(call sanitize_run,$(ASAN_BUILD_DIR),)

# Only the threaded suites are built here (the others stand in ctest as _NOT_BUILT); the fuzz
# replays and the scripts' tests start no threads of ours.
sanitize-tsan: sanitize-deps page
	$(call sanitize_configure,$(TSAN_BUILD_DIR),thread)
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target $(addprefix test_,$(TSAN_SUITES))
	@export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$(SANITIZER_DIR)/tsan.supp:log_path=$(abspath $(TSAN_BUILD_DIR))/sanitizer-reports/report; \
	$(call sanitize_run,$(TSAN_BUILD_DIR),-E '^(fuzz_replay_|check_layers_self_test$$|check_doc_paths_self_test$$|readme_publisher_commands$$)|_NOT_BUILT$$')

sanitize:
	@status=0; for run in sanitize-asan sanitize-tsan; do \
		$(MAKE) --no-print-directory $$run || status=1; done; exit $$status

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(FUZZ_BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) dist
