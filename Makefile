# Porcelain over the CMake presets. `make run` builds and starts the program;
# `make test` installs what is missing, builds every preset and runs every suite.

PRESETS := native asan

.PHONY: run test deps build $(addprefix test-,$(PRESETS)) clean

run: build/native/permina
	./build/native/permina

build/native/permina: build
build:
	cmake --preset native
	cmake --build --preset native

deps:
	./tools/install-deps.sh

test: deps $(addprefix test-,$(PRESETS))
	@echo "all test suites passed"

test-%:
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $*

clean:
	rm -rf build
