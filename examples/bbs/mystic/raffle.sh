#!/bin/sh
# Mystic runs this script for a caller with the node's temporary directory,
# where it wrote DOOR32.SYS, as its first argument (%P). The door runs in the
# script's own directory, the contest's.
cd "$(dirname "$0")" || exit 1
exec raffleton --console=none --drop="$1" RAFFLE.CFG
