#!/usr/bin/env bash
# What bringing the output onto the disk costs: each store converted in
# each format by the program as it is (the files on the disk before the
# summary), with --no-sync, and by up to two other builds of the program
# (e.g. one that syncs each file instead of each file system, one whose
# Maildir messages are not synced before they take their names), and
# beside them `cp -r` of the --no-sync output tree followed by `sync`.
# Every run starts after a `sync`, so that no run pays for the one before.
# Prints one line per run and the medians, with the two ratios.
#
#   bash bench/durability.sh PROGRAM STORE... [-- NAME=PROGRAM ...]
#
# ROUNDS (3) sets the rounds; the variants take turns within each round.
# WORK (a temporary directory beside the first store) is where the output
# trees go; it is removed at the end.
set -euo pipefail

program=$1
shift
stores=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  stores+=("$1")
  shift
done
[ $# -gt 0 ] && shift
others=("$@")
rounds=${ROUNDS:-3}
work=${WORK:-$(mktemp -d "$(dirname "${stores[0]}")/durability.XXXXXX")}
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# run LABEL COMMAND...: the seconds the command took, after a sync.
timed() {
  sync
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 || true
  end=$(now)
  echo "$end - $start" | bc
}

results=$work/results
: >"$results"
for store in "${stores[@]}"; do
  name=$(basename "$store" .pfc)
  for format in eml mbox maildir; do
    for round in $(seq "$rounds"); do
      variants=(sync nosync copy "${others[@]}")
      for variant in "${variants[@]}"; do
        out=$work/out
        rm -rf "$out" "$work/copy"
        case $variant in
          sync) t=$(timed "$program" -f "$format" -o "$out" "$store") ;;
          nosync) t=$(timed "$program" --no-sync -f "$format" -o "$out" "$store") ;;
          copy)
            "$program" --no-sync -f "$format" -o "$out" "$store" >/dev/null 2>&1 || true
            t=$(timed sh -c "cp -r '$out' '$work/copy' && sync")
            ;;
          *=*) t=$(timed "${variant#*=}" -f "$format" -o "$out" "$store") ;;
        esac
        label=${variant%%=*}
        echo "$name $format $label round $round: $t s"
        echo "$name $format $label $t" >>"$results"
      done
    done
    rm -rf "$work/out" "$work/copy"
  done
done

echo
echo "medians (s); sync/no-sync and sync/(cp -r + sync):"
python3 - "$results" <<'EOF'
import statistics, sys, collections
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    store, fmt, label, t = line.split()
    times[(store, fmt, label)].append(float(t))
keys = sorted({(s, f) for s, f, _ in times})
labels = []
for _, _, l in times:
    if l not in labels:
        labels.append(l)
for s, f in keys:
    m = {l: statistics.median(times[(s, f, l)]) for l in labels if (s, f, l) in times}
    row = "  ".join(f"{l} {m[l]:.2f}" for l in labels if l in m)
    ratios = f"sync/no-sync {m['sync'] / m['nosync']:.2f}  sync/copy {m['sync'] / m['copy']:.2f}"
    extra = "  ".join(f"{l}/no-sync {m[l] / m['nosync']:.2f}" for l in labels if l not in ("sync", "nosync", "copy") and l in m)
    print(f"{s:8} {f:8} {row}  |  {ratios}  {extra}")
EOF
