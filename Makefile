# make run ARGS='-port 8080'   set up, build the optimised server and run it
# make test                    set up, build with sanitizers and run every test
# make build                   build build/quillet only
.PHONY: run test build bootstrap

JOBS ?= $(shell nproc)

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
