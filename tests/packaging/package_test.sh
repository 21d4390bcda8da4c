#!/usr/bin/env bash
# Builds the Debian package from the build tree (CPack), installs it with apt-get,
# starts the installed program the way its desktop entry says (on a virtual display,
# in a network namespace of its own), then removes the package and checks that none
# of its files is left and that the user's data folder is as the program left it.
# The package never stays installed, whatever step fails.
#
# Needs root and apt/dpkg; skipped otherwise (exit code 77, ctest's skip), and skipped
# where the package is already installed, which this test would replace and remove.
# Runs of it on one machine take turns.
#
# Usage: package_test.sh <build dir> <cpack> <slug> <application identifier> <title> <runtime port>
set -euo pipefail
build=${1:?usage: package_test.sh <build dir> <cpack> <slug> <application identifier> <title> <runtime port>}
cpack=${2:?} slug=${3:?} app_id=${4:?} title=${5:?} port=${6:?}
here=$(cd "$(dirname "$0")" && pwd)
smoke=$here/../smoke

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing and removing a Debian package needs root"
for tool in apt-get dpkg dpkg-query dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is not available: this is not a Debian system"
done
# The package is installed on the machine itself: another run of this test on the same machine (a second
# clone's test run) would replace and remove it under this one, so the runs take turns.
exec 9>"/run/lock/$slug-package-test.lock"
flock -w 300 9 || { echo "FAIL: another run of this test on this machine held its lock for 300 s" >&2; exit 1; }
if [ "$(dpkg-query -W -f='${db:Status-Status}' "$slug" 2>/dev/null || true)" = installed ]; then
  skip "the package $slug is installed on this machine; this test would replace and then remove it"
fi

work=$(mktemp -d)
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
remove_package() {
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$slug" 2>/dev/null || true)" = installed ]; then
    "${apt[@]}" remove "$slug" >"$work/remove.log" 2>&1 || {
      cat "$work/remove.log" >&2
      return 1
    }
  fi
}
trap 'remove_package || echo "the package $slug could not be removed: remove it by hand" >&2; rm -rf "$work"' EXIT

echo "== building the package"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work/package/${slug}"_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: CPack made no ${slug}_*.deb" >&2; cat "$work/cpack.log" >&2; exit 1; }
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the libraries' packages: the toolkit and the web engine among them.
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || { echo "FAIL: Depends lacks $library" >&2; exit 1; }
done

echo "== installing $(basename "$deb")"
"${apt[@]}" install --no-install-recommends "$deb" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; exit 1; }
dpkg-query -L "$slug" >"$work/listed"
entry=/usr/share/applications/$app_id.desktop
[ -f "$entry" ] || { echo "FAIL: the package installed no $entry" >&2; exit 1; }

echo "== starting it as its desktop entry says"
exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
window_class=$(sed -n 's/^StartupWMClass=//p' "$entry" | head -n 1)
read -ra command <<<"$exec_line"
[[ "$exec_line" != *%* ]] || { echo "FAIL: Exec '$exec_line' asks for arguments the test cannot give" >&2; exit 1; }
home=$work/home
mkdir -p "$home"
"$smoke/own_loopback.sh" "$smoke/with_display.sh" "$here/installed_app_check.sh" "$home" "/usr/lib/$slug" \
  "$slug-runtime" "$port" "$title" "$window_class" "$smoke/close_window.py" env PATH=/usr/bin:/bin "${command[@]}"
[ -f "$home/.$slug/foundation.sqlite3" ] || { echo "FAIL: the runtime kept no data in $home/.$slug" >&2; exit 1; }

# Every file with its content, so that a changed or lost one shows.
snapshot() { (cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
snapshot >"$work/home-before"

echo "== removing it"
remove_package || { echo "FAIL: apt-get remove failed" >&2; exit 1; }
failures=0
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A shared folder may stay: another package owns it, or it holds what is not ours.
    if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
      echo "FAIL: the empty folder $path is left behind" >&2
      failures=$((failures + 1))
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "FAIL: $path is left behind" >&2
    failures=$((failures + 1))
  fi
done <"$work/listed"
[ ! -e "/usr/lib/$slug" ] || { echo "FAIL: /usr/lib/$slug is left behind" >&2; failures=$((failures + 1)); }
if ! diff "$work/home-before" <(snapshot) >&2; then
  echo "FAIL: removing the package changed the user's data folder" >&2
  failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "package: built, installed, started, removed cleanly"
