#!/bin/sh
# Peak memory reading a sheet of 1,000,000 rows x 3 columns, every cell a
# shared string of its own: our reader (every value to text) against the goal
# of 16 MB plus 1.5 times the unique text, with openpyxl (read-only mode) and
# SheetJS beside it when they are installed (python3-openpyxl; the npm package
# "xlsx", found through NODE_PATH). Usage:
#   bench/excel/memory.sh [build directory, default build/release] [rows]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
rows=${2:-1000000}
bin=$build/bin
data=$build/bench-data
mkdir -p "$data"
book=$data/strings$rows.xlsx
[ -f "$book" ] || "$bin/excel-generate-strings" "$book" "$rows"

# The unique text: the characters inside <t> (all ASCII here), and the part's size.
text=$(unzip -p "$book" xl/sharedStrings.xml | grep -o '<t>[^<]*</t>' |
    awk '{ n += length($0) - 7 } END { print n }')
part=$(unzip -l "$book" xl/sharedStrings.xml | awk 'NR == 4 { print $1 }')

# peak COMMAND: the peak resident memory of the command, in MB (10^6 bytes).
peak() {
    out=$(mktemp)
    /usr/bin/time -f "%M" -o "$out" sh -c "$1" >/dev/null
    awk '{ printf "%.1f\n", $1 * 1024 / 1e6 }' "$out"
    rm -f "$out"
}

ours=$(peak "'$bin/excel-read' '$book'")
openpyxl=-
if /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then
    openpyxl=$(peak "/usr/bin/python3 '$root/bench/excel/openpyxl_read.py' '$book'")
fi
sheetjs=-
if node -e "require('xlsx')" 2>/dev/null; then
    sheetjs=$(peak "node --max-old-space-size=8192 '$root/bench/excel/sheetjs_read.js' '$book'")
fi
awk -v rows="$rows" -v part="$part" -v text="$text" -v ours="$ours" -v py="$openpyxl" \
    -v js="$sheetjs" 'BEGIN {
    goal = 16 + 1.5 * text / 1e6
    printf "%d rows x 3 unique shared strings: sharedStrings.xml %.1f MB, unique text %.1f MB\n",
        rows, part / 1e6, text / 1e6
    printf "peak memory: ours %.1f MB (goal at most %.1f MB: %s); openpyxl %s MB; SheetJS %s MB\n",
        ours, goal, ours <= goal ? "met" : "missed", py, js
}'
