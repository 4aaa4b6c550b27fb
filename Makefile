# make run   - install what is missing, build, start the loader
# make test  - install what is missing, build with sanitizers, run the whole suite, then the
#              Windows unit tests under Wine
# make package - the Debian package (build-package/kolbix_<version>_amd64.deb)
# make windows - the Windows programs, cross-built with MinGW-w64 (build-windows/bin/*.exe)
# make windows-package - their zip (build-windows/kolbix-<version>-win64.zip)
# make try-board [MODEL=27] - a virtual board on this machine (asks sudo), see README
JOBS ?= $(shell nproc)

.PHONY: run test build build-test build-windows-test clean package try-board windows windows-package

run: build
	@if [ -x build/loader/kolbix ]; then ./build/loader/kolbix; else echo "kolbix is not part of this build yet: built the libraries only"; fi

build:
	./scripts/install-deps.sh
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLBIX_TESTS=OFF -DKOLBIX_BENCH=OFF
	cmake --build build -j $(JOBS)

# The test bed runs the Windows build's programs, so that build comes first: the Windows
# groups are registered only when it exists.
build-test: build-windows-test
	./scripts/install-deps.sh test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKOLBIX_WINDOWS_BUILD_DIR=$(CURDIR)/build-windows-test \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DKOLBIX_SANITIZE=ON -DKOLBIX_FUZZ=ON
	cmake --build build-test -j $(JOBS)

# The Windows programs and the unit tests, cross-built; the tests run under Wine (ctest's emulator).
build-windows-test:
	./scripts/install-deps.sh windows
	cmake -S . -B build-windows-test -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build build-windows-test -j $(JOBS)

test: build-test build-windows-test
	cd build-test && ctest --output-on-failure -j $(JOBS)
	cd build-windows-test && ctest --output-on-failure -j $(JOBS)

# A release build of its own, so the package never carries sanitizer or debug builds.
package:
	./scripts/install-deps.sh
	cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKOLBIX_TESTS=OFF -DKOLBIX_BENCH=OFF -DKOLBIX_FUZZ=OFF -DKOLBIX_SANITIZE=OFF
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB
	@ls -l build-package/kolbix_*.deb

# Native 64-bit Windows programs from the same sources, statically linked; they run under Wine.
windows:
	./scripts/install-deps.sh windows
	cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKOLBIX_TESTS=OFF
	cmake --build build-windows -j $(JOBS)

# The programs the Windows build makes, their manuals as text and a README, to unzip anywhere.
windows-package: windows
	cd build-windows && cpack -G ZIP
	@ls -l build-windows/kolbix-*-win64.zip

# The simulator needs root for the kernel's gadget stack; the build stays the user's own.
MODEL ?= 27
try-board: build
	@if [ "$$(id -u)" -eq 0 ]; then ./scripts/try-board.sh --model $(MODEL) --build build; \
	else sudo ./scripts/try-board.sh --model $(MODEL) --build build; fi

clean:
	rm -rf build build-test build-package build-windows build-windows-test
