#!/bin/sh
# Gathers the licence texts of every library Brivo links or ships into
# $LICENSES_DIR (the build fills its resources folder's "licenses"): the Debian
# copyright file of each package that provides a library the given programs need (and of the header-only libraries
# compiled in), the common licence texts those files point to, the models'
# Apache-2.0, and an index. On Debian:
#
#   LICENSES_DIR=build/resources/licenses tools/licenses/gather.sh build/brivo build/resources/libbrivo-pdf.so
set -eu
[ $# -ge 1 ] || { echo "uso: $0 programma [libreria…]" >&2; exit 2; }
out=${LICENSES_DIR:?set LICENSES_DIR to the folder to fill}
rm -rf "$out"
mkdir -p "$out"

# Packages of the shared libraries the programs need (sanitizer runtimes are
# test-build only), plus the header-only ones and the fallback font.
packages=$(
  for elf in "$@"; do
    ldd "$elf" | awk '/=> \// { print $3 }'
  done | sort -u | while read -r lib; do
    case "$lib" in *libasan*|*libubsan*|*liblsan*|*libtsan*) continue ;; esac
    dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -n 1 | cut -d: -f1
  done
  echo nlohmann-json3-dev
  echo libspdlog-dev
  # The font the PDF engine embeds a subset of in form fields it draws.
  echo fonts-dejavu-core
)
packages=$(printf '%s\n' $packages | sort -u)

index="$out/INDEX.txt"
{
  echo "Brivo: licence texts of the libraries it uses and of the language models it downloads."
  echo
  echo "Language models (Ministral 3 3B, Ministral 3 8B): Apache-2.0, see Apache-2.0.txt."
  echo
  echo "Libraries (Debian package: file):"
} > "$index"
for package in $packages; do
  copyright=/usr/share/doc/$package/copyright
  [ -f "$copyright" ] || continue
  cp "$copyright" "$out/$package.txt"
  echo "  $package: $package.txt" >> "$index"
done

# The common licence texts the copyright files refer to, and the models' own.
common=$(cat "$out"/*.txt | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*' | sed 's|.*/||; s|\.$||' | sort -u)
{
  echo
  echo "Common licence texts referred to above:"
} >> "$index"
for name in $common Apache-2.0; do
  [ -f "/usr/share/common-licenses/$name" ] || continue
  [ -f "$out/$name.txt" ] && continue
  cp "/usr/share/common-licenses/$name" "$out/$name.txt"
  echo "  $name: $name.txt" >> "$index"
done
echo "$(ls "$out" | wc -l) files in $out" >&2
