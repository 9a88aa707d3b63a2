# The README's commands. Each installs what is missing first.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
BUILD := build
ASAN := build-asan
PREFIX ?= /usr/local
# cmake --build runs make below this one: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory
# The build parallelism of make fuzz and check-threads, read by scripts/drive.
export JOBS

.PHONY: all deps deps-run configure configure-run vok build asan test run bench bench-pair present-times settle score score-programs frametimes record fuzz check-threads soak install clean

all: build

deps:
	@scripts/install-deps

# Only what building vok and make run need.
deps-run:
	@scripts/install-deps run

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVOK_BUILD_TESTS=ON -DVOK_BUILD_BENCH=ON >/dev/null

# make run's: a build tree configured before keeps its options; a new one
# leaves out the tests and benchmarks, whose packages make run does not install.
configure-run: deps-run
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) >/dev/null; \
	else cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVOK_BUILD_TESTS=OFF -DVOK_BUILD_BENCH=OFF >/dev/null; fi

# What make run, settle and soak start: the program and the readout tool
# (and build/facts.json, the numbers the scripts take from the program).
RUN_TARGETS := vok readout
vok: configure
	@cmake --build $(BUILD) -j$(JOBS) --target $(RUN_TARGETS)

# Everything: the program, the tools, the tests and the benchmarks.
build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# Every test once more under AddressSanitizer with UndefinedBehaviorSanitizer.
asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=address \
	  -DVOK_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j$(JOBS)

# The end-to-end tests drive the ASan build of vok as well; the system
# libraries' own leaks are listed, each with its reason, in scripts/lsan.supp
# (not printed at exit: a test may hold standard error full on purpose).
# The scripts_ tests check the driver (Python), not vok's code, so they run once.
test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS) -E "^scripts_"

# The targets below start scripts/drive (scripts/drive <command> --help
# lists each one's settings). Each recipe line is the driver and its
# arguments alone, so that make starts it with no shell between them, which
# would stay behind as its parent when make is killed.
run: configure-run
	@cmake --build $(BUILD) -j$(JOBS) --target $(RUN_TARGETS)
	@scripts/drive run-vok

bench: build
	@scripts/drive bench

# Two bench runs back to back and whether their ratios agree within 10 %.
bench-pair: build
	@scripts/drive bench-pair

# One 1920x1080 present through each path, under a virtual X server of its own.
present-times: build
	@scripts/drive present-times

# SETTLE_LIMIT=3600 seconds at most; RUNS=N runs in a row with their spread.
# settle also times a fixed scene workload (bench_scene) for its report.
settle: configure
	@cmake --build $(BUILD) -j$(JOBS) --target $(RUN_TARGETS) bench_scene
	@scripts/drive settle

# The capacity: vok at chosen held counts within SCORE_SECONDS=300 seconds,
# build/score/<date>-<time>/; RUNS=N runs in a row with their spread.
score: score-programs
	@scripts/drive score

# What score runs: vok and the fixed workload's timer (bench_scene).
score-programs: configure
	@cmake --build $(BUILD) -j$(JOBS) --target vok bench_scene

# vok at held sprite counts for each present: one table, build/bench/frametimes.json.
frametimes: build
	@scripts/drive frametimes

# docs/vok.gif (SECONDS=3 of the window) and docs/vok.png, the README's pictures.
record: export RECORD_SECONDS = $(or $(SECONDS),$(RECORD_SECONDS))
record: build
	@scripts/drive record

# libFuzzer harnesses (clang, build-fuzz/); FUZZ_SECONDS=600 for a long run.
fuzz: deps
	@scripts/drive fuzz

# vok under ThreadSanitizer (build-tsan/) with input events for CHECK_SECONDS (60).
check-threads: deps
	@scripts/drive check-threads

# vok under a virtual display for SOAK_SECONDS (600): memory and readout every 10 s.
soak: vok
	@scripts/drive soak

# vok and readout into $(PREFIX)/bin, the README into $(PREFIX)/share/doc/vok.
install: vok
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz build-tsan
