#!/usr/bin/env bash
# Writes the full licence texts of every library the program links or loads, as the distribution
# ships them, beside the program. Run after each link: the set follows what the build really uses.
# Usage: third_party_licenses.sh PROGRAM OUTPUT
set -euo pipefail
exe=$1 out=$2
tmp="$out.tmp.$$"
trap 'rm -f "$tmp"' EXIT

# Shared libraries the loader resolves, plus the MP3 encoder, which is opened at run time.
mapfile -t libs < <(ldd "$exe" | awk '/=> \//{print $3}' | xargs -r -n1 realpath | sort -u)
lame=$(ls /usr/lib/*/libmp3lame.so.0 2>/dev/null | head -1 || true)
[ -n "$lame" ] && libs+=("$(realpath "$lame")")

# dpkg knows a file under the path its package installed it; with a merged /usr that may lack /usr.
pkgs=$( { dpkg -S "${libs[@]}" 2>/dev/null || true; dpkg -S "${libs[@]#/usr}" 2>/dev/null || true; } |
  cut -d: -f1 | sort -u)

{
  echo "Orvantel uses the following libraries of other projects, as shared libraries of the"
  echo "distribution it is built on. Their licence texts follow, one section per package, exactly"
  echo "as the distribution ships them."
  for p in $pkgs; do
    copy=/usr/share/doc/$p/copyright
    [ -f "$copy" ] || continue
    ver=$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)
    echo
    echo "================================================================"
    echo "$p $ver"
    echo "================================================================"
    cat "$copy"
  done
  if [ -z "$pkgs" ]; then
    echo
    echo "The package database could not name the libraries; their licence texts are in the"
    echo "documentation folders of the packages that installed:"
    printf '  %s\n' "${libs[@]}"
  fi
} > "$tmp"
mv -f "$tmp" "$out"
trap - EXIT
