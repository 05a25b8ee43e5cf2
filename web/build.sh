#!/usr/bin/env bash
# Builds lindrel for WebAssembly with emscripten (bash scripts/setup.sh web
# installs it), one thread and 32-bit memory:
#   build/web/lindrel-node.js         node build/web/lindrel-node.js FILE runs as lindrel FILE
#   build/web/lindrel-import-node.js  the same for lindrel-import
#   build/web/lindrel.html            the page: one file, the programs inside, no
#                                     network; open it from disk or any static host
# and installs the browser test's npm packages (web/package.json, its lock
# file) with npm ci into build/web/npm. Objects are kept in build/web/obj and rebuilt when their
# source is newer.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$src/build/web
obj=$out/obj
mkdir -p "$obj"
# emscripten's optimiser loads acorn, which Debian keeps outside a node that
# is not its own
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
command -v em++ >/dev/null || { echo "web/build.sh: em++ missing: bash scripts/setup.sh web" >&2; exit 1; }

# The programs' sources, as CMakeLists.txt lists them, with the POSIX layer.
# miniSEED is left out: Debian's libmseed is built for the machine, not for
# WebAssembly, so LINDREL_MSEED is not defined here.
sources() {
    sed -n "s/^set($1 \(.*\))\$/\1/p" CMakeLists.txt | sed 's/\${LINDREL_PLATFORM}/src\/platform_posix.cpp/'
}
core=$(sources LINDREL_SOURCES)
# every reader is compiled; mseed.cpp without libmseed only recognises the
# format, and lindrel-import then says it is left out of this build
readers=$(sed -n 's/^set(IMPORT_READERS \(.*\))$/\1/p' CMakeLists.txt)
import=
for r in $readers; do [ -f "src/import/$r.cpp" ] || readers=; done   # a tree without the readers yet
if [ -n "$readers" ]; then
    import="$(sources IMPORT_SOURCES | sed 's/\${IMPORT_READERS}//') src/import/main.cpp"
    for r in $readers; do import="$import src/import/$r.cpp"; done
fi

extra=()
version=$(sed -n 's/^project(lindrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
flags=(-std=c++20 -O3 -Wall -Wextra -Wshadow -ffp-contract=off -fno-fast-math -Isrc -Isrc/import
       "-DLINDREL_VERSION=\"$version\"")

# Compiles each source once, two at a time; prints the objects.
compile() {
    local f o
    for f in "$@"; do
        o=$obj/$(echo "$f" | tr / _).o
        if [ ! -f "$o" ] || [ "$f" -nt "$o" ] || [ src/lindrel.h -nt "$o" ] || [ src/platform.h -nt "$o" ] ||
            [ src/import/import.h -nt "$o" ] || [ web/charconv.h -nt "$o" ]; then
            echo "$f $o"
        fi
    done | xargs -r -n 2 -P 2 bash -c 'a=("$@"); n=${#a[@]}; em++ "${a[@]:0:n-2}" -c "${a[n-2]}" -o "${a[n-1]}"' bash "${flags[@]}" "${extra[@]}" >&2 ||
        { echo "web/build.sh: compile failed" >&2; exit 1; }
    for f in "$@"; do echo "$obj/$(echo "$f" | tr / _).o"; done
}

# Memory: the sample store alone is 80 MB of static data, so the first
# 128 MB, grown by need to the 4 GB that 32-bit memory allows.
mem=(-sINITIAL_MEMORY=128MB -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB)
# node: the machine's files, the WebAssembly inside the script (node 20
# cannot load it from a path next to it)
node_link=(-sNODERAWFS=1 -sSINGLE_FILE=1 -sEXIT_RUNTIME=1 -sENVIRONMENT=node --post-js web/node.js)
# the page's worker: one instance a run (each starts from zeroed state),
# started by the worker through callMain on its own in-memory files
page_link=(-sMODULARIZE=1 -sSINGLE_FILE=1 -sEXIT_RUNTIME=1 -sENVIRONMENT=worker -sINVOKE_RUN=0
           -sFORCE_FILESYSTEM=1 -lworkerfs.js -sDYNAMIC_EXECUTION=0 -sEXPORTED_RUNTIME_METHODS=callMain
           --post-js web/streams.js)

echo "=== lindrel (WebAssembly)"
lobj=$(compile $core)
sobj=$(compile web/store.cpp)
printf "Module['thisProgram'] = 'lindrel';\n" >"$obj/argv0-lindrel.js"
em++ "${flags[@]}" $lobj "${mem[@]}" "${node_link[@]}" --pre-js "$obj/argv0-lindrel.js" -o "$out/lindrel-node.js"
em++ "${flags[@]}" $lobj $sobj "${mem[@]}" "${page_link[@]}" -sEXPORT_NAME=lindrelModule -o "$obj/lindrel-page.js"

if [ -n "$import" ]; then
    echo "=== lindrel-import (WebAssembly; readers: $(echo $readers))"
    # its libc++ converts only integers with to_chars and from_chars
    extra=(-include web/charconv.h)
    iobj=$(compile $import)
    imem=(-sINITIAL_MEMORY=32MB -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB)
    printf "Module['thisProgram'] = 'lindrel-import';\n" >"$obj/argv0-import.js"
    em++ "${flags[@]}" $iobj "${imem[@]}" "${node_link[@]}" --pre-js "$obj/argv0-import.js" -o "$out/lindrel-import-node.js"
    em++ "${flags[@]}" $iobj "${imem[@]}" "${page_link[@]}" -sEXPORT_NAME=importModule -o "$obj/import-page.js"
else
    rm -f "$obj/import-page.js" "$out/lindrel-import-node.js"
fi

echo "=== the page"
node web/inline.js "$out/lindrel.html" "$version" "$obj/lindrel-page.js" "$obj/import-page.js"
echo "built: $out/lindrel-node.js, $out/lindrel.html ($(($(stat -c %s "$out/lindrel.html") / 1024)) KiB)"

# the browser test's packages, from the lock file only, kept in the build
if [ "${LINDREL_WEB_NPM:-1}" = 1 ]; then
    mkdir -p "$out/npm"
    if ! cmp -s web/package-lock.json "$out/npm/package-lock.json" || [ ! -d "$out/npm/node_modules" ]; then
        cp web/package.json web/package-lock.json "$out/npm/"
        (cd "$out/npm" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    fi
fi
