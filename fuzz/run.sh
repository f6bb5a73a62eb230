#!/bin/sh
# Fuzzes every target (or those named) for a while, then merges what was
# found into the kept corpus. Usage:
#   fuzz/run.sh [-t seconds] [-w workers] [-b build-dir] [target...]
# The working corpora, logs and crash files go to $FUZZ_WORK
# (default /tmp/raffleton-fuzz); fuzz/corpus/<target> is replaced by the
# minimized merge of itself and the working corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
secs=600 workers=2 build="$here/../build-fuzz"
while getopts t:w:b: opt; do
  case $opt in
    t) secs=$OPTARG ;; w) workers=$OPTARG ;; b) build=$OPTARG ;; *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${FUZZ_WORK:-/tmp/raffleton-fuzz}
targets=${*:-$(cd "$here" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}

for t in $targets; do
  mkdir -p "$work/$t" "$work/artifacts/$t"
  dict= len=4096
  [ "$t" = notice ] && len=65536
  [ -f "$here/dict/$t.dict" ] && dict="-dict=$here/dict/$t.dict"
  (cd "$work/$t" && "$build/fuzz/${t}_fuzz" -fork="$workers" -ignore_crashes=1 \
     -ignore_timeouts=1 -ignore_ooms=1 -timeout=20 -rss_limit_mb=2048 -max_len=$len \
     -max_total_time="$secs" -artifact_prefix="$work/artifacts/$t/" $dict \
     "$work/$t" "$here/corpus/$t" >"$work/$t.log" 2>&1) &
done
wait

for t in $targets; do
  rm -rf "$work/merged-$t" && mkdir -p "$work/merged-$t"
  (cd "$work" && "$build/fuzz/${t}_fuzz" -merge=1 -max_len=65536 "$work/merged-$t" \
     "$here/corpus/$t" "$work/$t" >"$work/$t.merge.log" 2>&1)
  rm -rf "$here/corpus/$t" && mv "$work/merged-$t" "$here/corpus/$t"
  echo "$t: $(ls "$here/corpus/$t" | wc -l) inputs kept," \
       "$(ls "$work/artifacts/$t" | wc -l) artifacts;" \
       "$(grep -o 'DONE.*' "$work/$t.log" | tail -1 || true)"
done
