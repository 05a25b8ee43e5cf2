# The set-up that the tests of hints and recipes share, sourced by them with
# the program's path and the source folder as their arguments: lindrel on
# PATH by name, as an installed program would be (so every run echoes the
# same argv[0]), a temporary folder removed at exit, bad() to note a
# failure, and the samples every format of those tests holds.
set -euo pipefail
export LC_ALL=C

bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "${2:-.}" && pwd)
[ -x "$bin" ] || { echo "not an executable: $bin"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
ln -s "$bin" "$tmp/bin/lindrel"
export PATH="$tmp/bin:$PATH"

fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Six samples of an accelerogram, uneven in time, as two plain columns.
plain='0.000 -0.0060
0.004 -0.00347
0.009 0.0125
0.015 1.5e-3
0.020 -0.0212
0.026 0.00871
'
# Times in epoch seconds (exact in binary), and the same from 0.
epoch='1733990000 -0.0060
1733990000.015625 -0.00347
1733990000.03125 0.0125
'
relative='0 -0.0060
0.015625 -0.00347
0.03125 0.0125
'

# a name as the notes quote it for a shell (no control bytes)
quote() {
    case $1 in
    *[!A-Za-z0-9._/-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf '%s' "$1" ;;
    esac
}
# the clean name of a file: its name without folder, extension kept, then
# "-clean.txt" (for names that no conversion made)
clean_of() { printf '%s-clean.txt' "$(basename "$1")"; }
