# make deps: install what building and running the program need; make test-deps: and what the
# tests, benchmarks and fuzz targets need besides.
# make test: install what is missing, build, run every test.
# make bench: build and run the benchmarks (optimised build of its own).
# make screens: draw every screen to PNG files under build/screens/.
# make run: build the program and start it from the build folder, without installing it.
# make install: install the program and its two helper programs (dishview, nimo-intents), their
# desktop entries, icon and file types under PREFIX.
# make fuzz: build the libFuzzer targets with clang and sanitizers, and their starting inputs
# in build-fuzz/seeds/<program>/.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
BUILD ?= build
GENERATOR := -G Ninja
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths inside the tree are hashed relative to it, so clones and worktrees share the cache.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps test-deps test bench fuzz screens run install clean

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --tests

test: test-deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DNIMO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	scripts/run-tests $(BUILD)

run: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DNIMO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target nimo
	$(BUILD)/app/shell/nimo

install: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DNIMO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target nimo dishview nimo-intents
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: test-deps
	cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DNIMO_TESTS=OFF -DNIMO_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks build-bench

# make screens: draw every screen (regular and compact, light and dark) into build/screens/,
# once more in German into build/screens/de/, once more at twice the density (a screen
# set to 200 %) into build/screens/scale2/, and once more laid out right to left (as Arabic
# and Hebrew are) into build/screens/rtl/.
screens: test-deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DNIMO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS) --target nimo-screens
	rm -rf $(BUILD)/screens/*.png $(BUILD)/screens/de $(BUILD)/screens/scale2 $(BUILD)/screens/rtl
	QT_QPA_PLATFORM=offscreen $(BUILD)/screens/nimo-screens $(BUILD)/screens
	LANGUAGE=de LC_ALL=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen $(BUILD)/screens/nimo-screens $(BUILD)/screens/de
	QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen $(BUILD)/screens/nimo-screens $(BUILD)/screens/scale2
	QT_QPA_PLATFORM=offscreen $(BUILD)/screens/nimo-screens -reverse $(BUILD)/screens/rtl

fuzz: test-deps
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMO_TESTS=OFF -DNIMO_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	scripts/fuzz-seeds build-fuzz/seeds

clean:
	rm -rf $(BUILD) build-bench build-fuzz
