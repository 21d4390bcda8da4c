#!/usr/bin/env bash
# Installs the build tree into a fresh prefix with `cmake --install` and checks what
# lands there: exactly the expected files, the shell reachable from bin/ with the
# runtime and its keeper beside its executable, icons of the sizes their folders
# name, and a desktop entry and AppStream description that the freedesktop
# validators accept.
#
# Usage: install_layout_test.sh <build dir> <slug> <application identifier>
set -euo pipefail
build=${1:?usage: install_layout_test.sh <build dir> <slug> <application identifier>}
slug=${2:?} app_id=${3:?}

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/apt-packages.txt)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Exactly these files and links, nothing a build leaves around (tests, headers, archives).
expected=$(sort <<EOF
bin/$slug
lib/$slug/$slug
lib/$slug/$slug-runtime
lib/$slug/$slug-runtime-keeper
share/applications/$app_id.desktop
share/icons/hicolor/32x32/apps/$app_id.png
share/icons/hicolor/128x128/apps/$app_id.png
share/icons/hicolor/256x256/apps/$app_id.png
share/icons/hicolor/512x512/apps/$app_id.png
share/icons/hicolor/scalable/apps/$app_id.svg
share/metainfo/$app_id.metainfo.xml
EOF
)
installed=$(cd "$prefix" && find . -not -type d | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
  fail "the installed files differ from the expected layout:"
  diff <(echo "$expected") <(echo "$installed") >&2 || true
fi

# The shell is started through bin/ but runs from its own folder, where the runtime is.
if [ ! -L "$prefix/bin/$slug" ]; then
  fail "bin/$slug is not a link to the shell"
elif [ "$(readlink "$prefix/bin/$slug")" != "../lib/$slug/$slug" ]; then
  fail "bin/$slug points at $(readlink "$prefix/bin/$slug"), not the relative ../lib/$slug/$slug"
fi
shell=$(readlink -f "$prefix/bin/$slug")
[ "$shell" = "$prefix/lib/$slug/$slug" ] || fail "bin/$slug resolves to $shell"
for program in "$prefix/lib/$slug/$slug" "$prefix/lib/$slug/$slug-runtime" "$prefix/lib/$slug/$slug-runtime-keeper"; do
  [ -f "$program" ] && [ -x "$program" ] || fail "$program is not an executable file"
done
for program in "$slug-runtime" "$slug-runtime-keeper"; do
  cmp -s "$build/bin/$program" "$prefix/lib/$slug/$program" \
    || fail "the installed $program is not the one the build made"
done

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
  local bytes
  bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
  read -r w1 w2 w3 w4 h1 h2 h3 h4 <<<"$bytes"
  echo "$(((w1 << 24) + (w2 << 16) + (w3 << 8) + w4))x$(((h1 << 24) + (h2 << 16) + (h3 << 8) + h4))"
}
for size in 32 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$icon" ] || continue
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
done
svg=$prefix/share/icons/hicolor/scalable/apps/$app_id.svg
[ ! -f "$svg" ] || grep -q '<svg' "$svg" || fail "$svg is not an SVG image"

# The validators' verdicts, warnings included.
entry=$prefix/share/applications/$app_id.desktop
if [ -f "$entry" ]; then
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry"
  [ -z "$report" ] || fail "desktop-file-validate reports: $report"
fi
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream.txt" 2>&1 \
    || fail "appstreamcli rejects the metainfo: $(cat "$work/appstream.txt")"
fi

# What the entry names must be there: the program on bin/, the icon by name, the window class.
key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
if [ -f "$entry" ]; then
  exec_line=$(key Exec)
  [ "$exec_line" = "$slug" ] || fail "Exec is '$exec_line': the shell takes no file argument, so no field code"
  [ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec names ${exec_line%% *}, which is not in bin/"
  [ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)', not the installed icons' name $app_id"
  [ "$(key StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is '$(key StartupWMClass)', not $app_id"
  for name in Name GenericName Comment Categories; do
    [ -n "$(key "$name")" ] || fail "the entry has no $name"
  done
fi
if [ -f "$metainfo" ]; then
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not launch $app_id.desktop"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install layout: ok"
