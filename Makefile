# make run ARGS='-port 8080'   set up, build the optimised server and run it
# make test                    set up, build with sanitizers and run every test,
#                              the concurrency tests again under ThreadSanitizer,
#                              then each fuzz target for a few seconds
# make build                   build build/quillet only
# make fuzz FUZZ_SECONDS=300   run each fuzz target for longer
.PHONY: run test build bootstrap fuzz

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	./build/quillet $(ARGS)

test: bootstrap
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan
	@cmake --preset fuzz -DQUILLET_FUZZ_SECONDS=5 >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@ctest --preset fuzz

fuzz: bootstrap
	@cmake --preset fuzz -DQUILLET_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@ctest --preset fuzz
