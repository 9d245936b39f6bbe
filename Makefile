# make run   build what is needed and run the main job (the demo)
# make test  install dependencies, build every preset, run every suite
.PHONY: run test deps build native native-asan win32 lint fuzz clean

WERROR ?= ON
CONFIGURE = cmake --preset $(1) -DVAMOR_WERROR=$(WERROR) >/dev/null

run: deps native
	bash scripts/demo

test: deps build
	bash scripts/run-tests

deps:
	bash scripts/install-deps

build: native native-asan win32

native native-asan win32:
	$(call CONFIGURE,$@)
	cmake --build --preset $@

lint:
	bash scripts/lint

fuzz: deps
	bash scripts/fuzz long

clean:
	rm -rf build
