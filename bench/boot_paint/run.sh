#!/usr/bin/env bash
# What holds the engine's first paint of the boot page: the bare engine (paint_probe_shell.c) shows
# the built dist/ in several variants, each run with the page's time line and a watch of the window's
# pixels, and one table compares them (analyse.py). Needs a built dist/ (npm run build in frontend/).
#   bench/boot_paint/run.sh [--runs N] [--seconds S] [--only VARIANT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=3
seconds=16
only=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --only) shift; while [[ $# -gt 0 && $1 != --* ]]; do only+=("$1"); shift; done ;;
    *) echo "usage: $0 [--runs N] [--seconds S] [--only VARIANT...]" >&2; exit 2 ;;
  esac
done
[[ -f "$root/dist/index.html" ]] || { echo "No dist/: build the frontend first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
cc -O1 -o "$work/shell" "$here/paint_probe_shell.c" $(pkg-config --cflags --libs webkit2gtk-4.1)

# The document as built, with the module reporting its start and end to the time line.
cp -r "$root/dist" "$work/document"
module=$(ls "$work"/document/assets/index-*.js)
{ printf 'window.__bootPaintReport&&window.__bootPaintReport("module-start");'; cat "$module"
  printf ';window.__bootPaintReport&&window.__bootPaintReport("module-end");'; } >"$work/module.js"
mv "$work/module.js" "$module"
cp -r "$work/document" "$work/link-first"
python3 - "$work/link-first/index.html" <<'PY'
import re, sys
path = sys.argv[1]; text = open(path).read()
module = re.search(r'[ \t]*<script type="module"[^\n]*\n', text).group(0)
sheet = re.search(r'[ \t]*<link rel="stylesheet"[^\n]*\n', text).group(0)
open(path, "w").write(text.replace(module, "").replace(sheet, sheet + module))
PY
cp -r "$work/document" "$work/no-stylesheet"
sed -i '/<link rel="stylesheet"/d' "$work/no-stylesheet/index.html"

# variant name, folder, environment
variants=(
  "document document"
  "link-first link-first"
  "no-stylesheet no-stylesheet"
  "module-late document BOOT_PAINT_DELAY_SCRIPTS_MS=1500"
  "late+forced-layout document BOOT_PAINT_DELAY_SCRIPTS_MS=1500 BOOT_PAINT_FORCE_LAYOUT=1"
  "software document BOOT_PAINT_SOFTWARE=1"
)
for ((round = 1; round <= runs; round++)); do
  for entry in "${variants[@]}"; do
    read -r name folder settings <<<"$entry"
    if [[ ${#only[@]} -gt 0 && ! " ${only[*]} " == *" $name "* ]]; then
      continue
    fi
    log="$work/$name-$round.log"
    # shellcheck disable=SC2016,SC2086
    "$root/tests/smoke/with_display.sh" bash -c '
      /usr/bin/python3 "$1" "Boot paint probe" "$2" >"$3.screen" &
      watcher=$!
      env $4 "$5" "$6" "$7" >"$3.shell" 2>/dev/null &
      shell=$!
      wait $watcher
      kill $shell; wait $shell 2>/dev/null || true
    ' run "$here/sample_centre.py" "$seconds" "$log" "$settings" "$work/shell" "$work/$folder" \
      "$here/page_timeline.js" || true
    cat "$log.shell" "$log.screen" >"$log" 2>/dev/null || true
    echo "$name $log" >>"$work/runs"
  done
done
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/analyse.py" <"$work/runs"
