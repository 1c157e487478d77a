# make run   builds the program and starts it on a simulated machine in a
#            window, with the simulated rotor's console in the terminal
# make run-demo  the same program on its built-in demo machine
# make test  builds with the sanitizers and runs every test
# make bench builds and runs the benchmarks
# make package      builds the Debian package in build/ (cpack)
# make package-test builds it, unpacks it into a temporary root, checks it
#                   and starts the installed program there under Xvfb
# make tsan  builds with ThreadSanitizer and runs every test (part of CI)
JOBS ?= $(shell nproc)

.PHONY: deps build run run-demo test tsan bench package package-test format clean

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVK_TESTS=OFF
	cmake --build build -j $(JOBS)

# The program in its own working folder under build/run (settings in db/,
# logs in logs/, the folder usb/ standing in for the USB drive), frameless,
# with the board looked for at once ("-d"). A closed window ends the program
# with 33, which is no error here.
run: build
	mkdir -p build/run/db build/run/logs
	cd build/run && ../tools/simulator/tvk-sim -d; code=$$?; [ $$code -eq 33 ] || exit $$code

run-demo: build
	mkdir -p build/run/db build/run/logs
	cd build/run && ../app/tvk -d; code=$$?; [ $$code -eq 33 ] || exit $$code

test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE=ON -DTVK_TESTS=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# Every test: the window thread and the machine's worker share state through
# the screens, the HID reader, the settings and the workpiece. The text and
# font libraries' own threads are left out by tests/tsan.supp.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE_THREAD=ON -DTVK_TESTS=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" \
		ctest --output-on-failure -j $(JOBS)

package: build
	cd build && cpack -G DEB

package-test: deps
	JOBS=$(JOBS) tools/package-test.sh

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_TESTS=OFF -DTVK_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-test build-tsan build-bench
