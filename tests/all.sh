#!/usr/bin/env bash
# Installs what the tests need and the machine lacks (scripts/setup.sh),
# then builds the program and its tests five ways and runs the tests in each:
#   build/native  g++, -O3 -march=native (fused multiply-add available)
#   build/clang   clang++, Release
#   build/asan    clang++, debug, AddressSanitizer and UndefinedBehaviorSanitizer,
#                 with the fuzz targets run briefly from their seed corpora
#   build/tsan    clang++, ThreadSanitizer: the reader, the threads against one
#                 thread, the edges of the span on several threads, and the
#                 end-to-end cases
#   build/debug   g++, Debug (-O0): that it builds, and the reader's and the
#                 edges' unit tests
# The end-to-end tests compare whole outputs with fixed bytes, so the same
# records must come out of every build. Then, unless LINDREL_WEB=0, the
# WebAssembly build (web/build.sh): under node against build/native
# (tests/web_node.sh), and the page in headless Chromium (tests/web_browser.js).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh tests
jobs=$(nproc)
run() {
    local dir=$1; shift
    echo "=== $dir: $*"
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${tests:+-R "$tests"}
}
run build/native -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DLINDREL_NATIVE=ON
run build/clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
run build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DLINDREL_SANITIZE=ON -DLINDREL_FUZZ=ON
TSAN_OPTIONS=halt_on_error=1 tests='parallel|reader|edges|e2e' \
run build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DLINDREL_TSAN=ON
tests='reader|edges' \
run build/debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++
# the same bytes from the AArch64 program under qemu and the Windows one
# under wine, beside the native build's
bash tests/cross_check.sh build/native build/aarch64 build/windows
if [ "${LINDREL_WEB:-1}" = 1 ]; then
    echo "=== build/web: the node program and the page"
    bash scripts/setup.sh web
    bash web/build.sh
    bash tests/web_node.sh build/native
    # the page's test picks real files of the shared data folder beside the
    # clone; a clone alone has none
    if [ -d ../shared/data/formats ]; then
        node tests/web_browser.js build/native
    else
        echo "skipped: tests/web_browser.js (no shared data folder beside the clone)"
    fi
fi
