#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing. An
# entry with an architecture (wine32:i386) adds that architecture first; the
# Windows build's libraries come from Debian's source packages, so the
# archive's deb-src entries are added when there are none.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }

missing=()
architectures=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
    [[ "$pkg" == *:* ]] && architectures+=("${pkg##*:}")
  fi
done < "$here/packages.txt"

refresh=0
for arch in "${architectures[@]}"; do
  if [[ "$arch" != "$(dpkg --print-architecture)" ]] &&
     ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture"
    as_root dpkg --add-architecture "$arch"
    refresh=1
  fi
done

# deb-src entries mirroring the deb entries, in either format of sources file.
if ! apt-get source --print-uris -qq unzip 2>/dev/null | grep -q '\.dsc'; then
  echo "Adding deb-src entries for Debian's source packages"
  shopt -s nullglob
  for sources in /etc/apt/sources.list.d/*.sources; do
    [[ "$(basename "$sources")" == vxupdate-src-* ]] && continue
    if grep -q '^Types:.*\bdeb\b' "$sources" && ! grep -q '^Types:.*deb-src' "$sources"; then
      sed 's/^Types:.*/Types: deb-src/' "$sources" |
        as_root tee "/etc/apt/sources.list.d/vxupdate-src-$(basename "$sources")" >/dev/null
    fi
  done
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$list" ]] || continue
    [[ "$(basename "$list")" == vxupdate-src-* ]] && continue
    grep -E '^deb ' "$list" | sed 's/^deb /deb-src /' |
      as_root tee -a "/etc/apt/sources.list.d/vxupdate-src-$(basename "$list" .list).list" >/dev/null
  done
  refresh=1
fi

if ((${#missing[@]})) || ((refresh)); then
  as_root apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
