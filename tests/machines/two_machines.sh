#!/usr/bin/env bash
# Door nodes on two machines that share one contest directory on a GlusterFS
# volume. The two machines are two network namespaces joined by a veth pair:
# the first holds glusterd, the brick and one FUSE client, the second the
# other client. Each client is a process with caches of its own, so what the
# nodes on one mount write reaches the other mount only through the volume.
#
#   two_machines.sh DOOR RTCHECK [--as-installed]
#
# 1. 8 nodes on each mount take 10 tickets each, at once, for callers who
#    call on both machines: every ticket shown is a different number, is in
#    the files and is held by the caller it was shown to; rtcheck finds the
#    files and the log sound through either mount.
# 2. 3 rounds of 4 nodes on each mount drawing at once, each posting the
#    winner notice to a JAM base: one winner, one drawing in the log, one
#    message, and every node shows the same winner.
#
# The volume and the mounts use the settings docs/SYSOP.md gives for
# GlusterFS (the caching translators off, direct I/O, no attribute or entry
# caching). --as-installed keeps GlusterFS's own defaults instead: the door
# must then refuse every visit, saying which settings are missing, and
# write no contest file.
#
# Everything it makes has a name of its own (the process id in it): the
# namespaces, the veth pair, the volume, glusterd's working directory,
# socket and brick, and a /24 that no address of the host is in. Nothing it
# sends leaves the two namespaces. Whatever way it ends, all of it is taken
# down again. Exit 77 (skipped) where it cannot run: not root, no /dev/fuse,
# no network namespaces, GlusterFS not installed.
set -euo pipefail

door=$(realpath "$1")
rtcheck=$(realpath "$2")
coherent=1
[ "${3:-}" = --as-installed ] && coherent=0

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces and FUSE mounts"
[ -c /dev/fuse ] || skip "/dev/fuse is missing: no FUSE mounts here"
for tool in glusterd gluster glusterfs ip nsenter mountpoint; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps installs GlusterFS)"
done

id=rtm$$
nsa=${id}a
nsb=${id}b
vol=${id}
work=$(mktemp -d /tmp/raffleton-machines-XXXXXX)
brick=$work/brick
ma=$work/mount-a
mb=$work/mount-b
gsock=$work/glusterd.socket
G=(gluster --mode=script --glusterd-sock="$gsock")

# A /24 that no address of the host is in.
pick=$$
while :; do
  net=10.$((100 + pick % 100)).$(((pick / 100) % 250)).
  ip -o -4 addr | grep -q " inet $net" || break
  pick=$((pick + 1))
done

teardown() {
  set +e
  # Nodes still running (the test was stopped part-way) go first.
  local running
  running=$(jobs -p)
  [ -n "$running" ] && kill $running 2>/dev/null && wait
  for m in "$ma" "$mb"; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
  for p in "$work"/client-a.pid "$work"/client-b.pid; do
    [ -s "$p" ] && kill "$(cat "$p")" 2>/dev/null
  done
  # The brick's control socket, which glusterd puts in the system's run
  # directory and nobody removes, from the brick's command line.
  local sockets=()
  for p in "$work"/run/vols/"$vol"/*.pid; do
    [ -s "$p" ] && sockets+=($(tr '\0' '\n' <"/proc/$(cat "$p")/cmdline" 2>/dev/null |
      sed -n '/^-S$/{n;p}'))
  done
  if [ -S "$gsock" ]; then
    "${G[@]}" volume stop "$vol" force >/dev/null 2>&1
    "${G[@]}" volume delete "$vol" >/dev/null 2>&1
  fi
  [ -s "$work/glusterd.pid" ] && kill "$(cat "$work/glusterd.pid")" 2>/dev/null
  # The brick process, by the pid file glusterd keeps under its run directory.
  for p in "$work"/run/vols/"$vol"/*.pid; do
    [ -s "$p" ] && kill "$(cat "$p")" 2>/dev/null
  done
  ip netns del "$nsa" 2>/dev/null
  ip netns del "$nsb" 2>/dev/null
  for m in "$ma" "$mb"; do mountpoint -q "$m" 2>/dev/null && umount -l "$m"; done
  rm -f "${sockets[@]}" "/var/log/glusterfs/bricks/$(echo "${brick#/}" | tr / -).log"
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*"
  exit 1
}

# ---- two machines ----
ip netns add "$nsa" 2>/dev/null || skip "network namespaces cannot be made here"
ip netns add "$nsb"
ip link add "${id}a0" type veth peer name "${id}b0"
ip link set "${id}a0" netns "$nsa"
ip link set "${id}b0" netns "$nsb"
ip -n "$nsa" addr add "${net}1/24" dev "${id}a0"
ip -n "$nsb" addr add "${net}2/24" dev "${id}b0"
for ns in "$nsa" "$nsb"; do ip -n "$ns" link set lo up; done
ip -n "$nsa" link set "${id}a0" up
ip -n "$nsb" link set "${id}b0" up

# ---- glusterd, with a working directory, run directory and socket of its own ----
mkdir -p "$work/glusterd" "$work/run" "$brick" "$ma" "$mb"
cat >"$work/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $work/glusterd
    option run-directory $work/run
    option glusterd-sockfile $gsock
    option transport-type socket
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
nsenter --net=/run/netns/"$nsa" glusterd -f "$work/glusterd.vol" -p "$work/glusterd.pid" \
  -l "$work/glusterd.log"
for _ in $(seq 100); do
  "${G[@]}" volume list >/dev/null 2>&1 && break
  sleep 0.1
done
"${G[@]}" volume list >/dev/null 2>&1 || fail "glusterd did not answer (see $work/glusterd.log)"
"${G[@]}" volume create "$vol" "${net}1:$brick" force >/dev/null
caching=(write-behind read-ahead io-cache quick-read stat-prefetch open-behind readdir-ahead)
if [ $coherent = 1 ]; then
  for option in "${caching[@]}"; do
    "${G[@]}" volume set "$vol" "performance.$option" off >/dev/null
  done
fi
"${G[@]}" volume start "$vol" >/dev/null

mount_opts=()
[ $coherent = 1 ] && mount_opts=(--direct-io-mode=yes --attribute-timeout=0 --entry-timeout=0
  --negative-timeout=0)
for side in a b; do
  ns=${id}$side
  nsenter --net=/run/netns/"$ns" glusterfs --volfile-server="${net}1" --volfile-id="$vol" \
    --pid-file="$work/client-$side.pid" --log-file="$work/client-$side.log" \
    "${mount_opts[@]}" "$work/mount-$side"
done
for _ in $(seq 100); do
  mountpoint -q "$ma" && mountpoint -q "$mb" && break
  sleep 0.1
done
mountpoint -q "$ma" && mountpoint -q "$mb" || fail "the volume did not mount"

# ---- the door's files ----
sample_drop=$(dirname "$0")/../../examples/dropfiles/DOOR.SYS
# drop NODE CALLER: the node's own drop file, on its own machine.
drop() {
  local file=$work/node$1.sys
  sed -e "1s/.*/COM1:/" -e "4s/.*/$1/" -e "10s/.*/$2/" "$sample_drop" >"$file"
  echo "$file"
}
# visit DIR NODE CALLER OUT: one visit through the caller's line on standard
# input and output. The caller presses Enter every tenth of a second, which
# answers a new caller's questions and the closing prompt, and stays on the
# line (the end of standard input is a lost carrier) until the door ends.
visit() {
  local d rc=0
  d=$(drop "$2" "$3")
  (cd "$1" && (trap '' PIPE; while printf '\r'; do sleep 0.1; done) 2>/dev/null |
    timeout 120 "$door" --com1=stdio --console=none --drop="$d" RAFFLE.CFG >"$4" 2>&1) || rc=$?
  echo $rc >"$4.rc"
}

contest_a=$ma/contest
contest_b=$mb/contest
mkdir "$contest_a"
printf 'GAP\n.\nTwo Machines BBS\nThe Sysop\n0\nDAY=1000\nWEEK=1000\nMONTH=1000\nTOTAL=1000\nLOG=RAFFLE.LOG\n' \
  >"$contest_a/RAFFLE.CFG"
[ -f "$contest_b/RAFFLE.CFG" ] || fail "the second mount does not see the first one's file"

# ---- 8 + 8 nodes x 10 visits ----
nodes=8
visits=10
callers=12
out=$work/out
mkdir "$out"
# The nodes wait for the gate file, so that they start at one moment.
gate=$work/gate
for n in $(seq 1 $((2 * nodes))); do
  if [ "$n" -le $nodes ]; then dir=$contest_a; else dir=$contest_b; fi
  (
    until [ -e "$gate" ]; do sleep 0.01; done
    for v in $(seq 1 $visits); do
      visit "$dir" "$n" "CALLER $(((n * 7 + v) % callers + 1))" "$out/$n.$v"
    done
  ) &
done
sleep 0.2
touch "$gate"
wait

refused=0 shown=0
: >"$work/shown"
for n in $(seq 1 $((2 * nodes))); do
  for v in $(seq 1 $visits); do
    f=$out/$n.$v
    caller="CALLER $(((n * 7 + v) % callers + 1))"
    if grep -aq 'Problems with the configuration' "$f" && [ "$(cat "$f.rc")" = 1 ]; then
      refused=$((refused + 1))
      continue
    fi
    [ "$(cat "$f.rc")" = 0 ] || fail "node $n visit $v: exit $(cat "$f.rc"): $(cat -v "$f" | tail -5)"
    t=$(grep -ao 'ticket number is [0-9]*' "$f" | grep -o '[0-9]*$') ||
      fail "node $n visit $v showed no ticket: $(cat -v "$f" | tail -12)"
    echo "$t $caller" >>"$work/shown"
    shown=$((shown + 1))
  done
done
total=$((2 * nodes * visits))

if [ $coherent = 0 ] && [ $refused = $total ]; then
  said=$(grep -c ': problem: contest directory is on fuse.glusterfs, whose caches' \
    "$contest_a/RAFFLE.LOG" || true)
  # The caching on the volume may lose a line that another machine appended
  # at the same moment, so the log is only asked for the reason.
  echo "as installed: $refused of $total visits refused, $said log lines say why:"
  grep -m1 -o 'contest directory is on.*' "$contest_a/RAFFLE.LOG" || fail "the log says nothing"
  ls "$contest_a" | grep -q 'RT.*DAT' && fail "a refused visit made contest files"
  exit 0
fi

# What does not hold: the end of the test, or on a volume as installed (where
# the door took tickets) one more figure, and the test goes on to measure.
faults=0
fault() {
  [ $coherent = 1 ] && fail "$*"
  echo "  $*"
  faults=$((faults + 1))
}

[ $shown = $total ] || fault "$shown of $total visits showed a ticket ($refused refused):" \
  "$(grep -m3 'problem:' "$contest_a/RAFFLE.LOG")"
twice=$(cut -d' ' -f1 "$work/shown" | sort -n | uniq -d | tr '\n' ' ')
[ -z "$twice" ] || fault "tickets shown twice: $twice"
count=$(od -An -tu4 -j2 -N4 "$contest_b/RTTICKET.DAT" | tr -d ' ')
[ "$count" = $shown ] || fault "the ticket file counts $count tickets, $shown were shown"
# Each ticket shown is in the files, held by the caller it was shown to.
while read -r t caller; do
  record=$(od -An -tu2 -j $((6 * t)) -N2 "$contest_a/RTTICKET.DAT" | tr -d ' ')
  name=$(dd if="$contest_a/RTUSER.DAT" bs=288 skip=$((record - 1)) count=1 2>/dev/null |
    head -c 81 | tr -d '\0')
  [ "$name" = "$caller" ] || fault "ticket $t was shown to $caller but the file gives it to $name"
done <"$work/shown"
for dir in "$contest_a" "$contest_b"; do
  "$rtcheck" "$dir" >"$work/check" 2>&1 || fault "rtcheck $dir: $(tail -3 "$work/check")"
  "$rtcheck" --log="$dir/RAFFLE.LOG" "$dir" >"$work/check" 2>&1 ||
    fault "rtcheck --log $dir: $(tail -3 "$work/check")"
done
echo "visits: $total on 2 machines, $shown tickets shown, $faults faults"

# ---- 3 rounds of 4 + 4 nodes drawing at once ----
cat "$(dirname "$0")/../../examples/WINNER.TXT" >"$work/WINNER.TXT"
for round in 1 2 3; do
  ra=$ma/draw$round
  rb=$mb/draw$round
  mkdir "$ra"
  cp "$contest_a/RTUSER.DAT" "$contest_a/RTTICKET.DAT" "$work/WINNER.TXT" "$ra/"
  printf 'GAP\n.\nTwo Machines BBS\nThe Sysop\n0\nSTART=01/01/2000\nEND=01/31/2000\nMSG=WINNER.TXT\nJAM=NOTICE\nLOG=DRAW.LOG\n' \
    >"$ra/RAFFLE.CFG"
  for n in 1 2 3 4 5 6 7 8; do
    if [ $n -le 4 ]; then dir=$ra; else dir=$rb; fi
    (
      until [ -e "$gate.$round" ]; do sleep 0.01; done
      visit "$dir" "$n" "CALLER $n" "$out/draw$round.$n"
    ) &
  done
  sleep 0.2
  touch "$gate.$round"
  wait
  winners=""
  for n in 1 2 3 4 5 6 7 8; do
    f=$out/draw$round.$n
    [ "$(cat "$f.rc")" = 0 ] || fault "round $round node $n: exit $(cat "$f.rc"): $(cat -v "$f" | tail -3)"
    w=$(sed 's/\x1b\[[0-9;]*m//g' "$f" | grep -ao 'CALLER [0-9]* wins on') || fault "round $round node $n showed no winner"
    winners+="$w"$'\n'
  done
  [ "$(printf '%s' "$winners" | sort -u | wc -l)" = 1 ] ||
    fault "round $round: the nodes showed different winners: $(printf '%s' "$winners" | sort -u | tr '\n' ' ')"
  drawings=$(grep -c 'drawing: ticket' "$rb/DRAW.LOG" || true)
  [ "$drawings" = 1 ] || fault "round $round: $drawings drawings in the log"
  "$rtcheck" --jam "$rb/NOTICE" >"$work/check" 2>&1 || fault "round $round: $(tail -1 "$work/check")"
  grep -q '^OK: 1 messages' "$work/check" || fault "round $round: $(tail -1 "$work/check")"
  "$rtcheck" "$rb" >"$work/check" 2>&1 || fault "round $round: rtcheck: $(tail -3 "$work/check")"
  echo "drawing round $round: $(printf '%s' "$winners" | sort -u | sed 's/ wins on//' | tr '\n' ' ')shown, $drawings drawing(s) in the log"
done
[ $faults = 0 ] || fail "$faults faults"
