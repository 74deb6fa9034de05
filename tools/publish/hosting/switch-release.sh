#!/bin/sh
# switch-release.sh BASE NAME: serves the release in BASE/releases/NAME from now on.
#
# BASE/current is a link that the web server, the FTP server and the version server serve
# from; it is replaced by a new link in one rename, so that every request finds the old
# release or the new one, never a part of either. Upload the release into its own folder
# first; keep the one before until its downloads have ended.
set -eu
if [ "$#" -ne 2 ]; then
    echo "usage: switch-release.sh BASE NAME" >&2
    exit 2
fi
base=$1
name=$2
if [ ! -f "$base/releases/$name/vxm2_pc_autopatch.txt" ]; then
    echo "switch-release.sh: $base/releases/$name holds no release" >&2
    exit 1
fi
ln -sfn "releases/$name" "$base/current.next"
mv -T "$base/current.next" "$base/current"
echo "$base/current -> releases/$name"
