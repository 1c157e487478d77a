# make run   builds the program and starts it on the demo machine
# make test  builds with the sanitizers and runs every test
# make bench builds and runs the benchmarks
# make tsan  builds with ThreadSanitizer and runs every test
# make tsan-machine  the same for the machine tests only (part of CI)
JOBS ?= $(shell nproc)

.PHONY: deps build run test tsan tsan-machine bench format clean

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVK_TESTS=OFF
	cmake --build build -j $(JOBS)

run: build
	@if [ -x build/app/tvk ]; then cd build/run && ../app/tvk; \
	else echo "Everything is built; the program itself is not there yet."; fi

test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE=ON -DTVK_TESTS=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE_THREAD=ON -DTVK_TESTS=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

tsan-machine: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE_THREAD=ON -DTVK_TESTS=ON
	cmake --build build-tsan -j $(JOBS) --target tests_machine
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L machine

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_TESTS=OFF -DTVK_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-test build-bench
