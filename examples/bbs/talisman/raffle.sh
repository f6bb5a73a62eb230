#!/bin/sh
# Talisman runs this script for a caller with the node number as its first
# argument; it has written DOOR32.SYS into that node's directory. Set the two
# directories to yours.
talisman=/talisman
contest=/talisman/doors/raffle
cd "$contest" || exit 1
exec raffleton --console=none --drop="$talisman/nodes/node$1" RAFFLE.CFG
