#!/usr/bin/env bash
# Remap benchmark: six 12-megapixel photographs (4000 x 3000, JPEG) into a
# 20000 x 10000 equirectangular panorama as cropped, uncompressed TIFF layers,
# bicubic interpolation, rendered by corvweave, by Hugin's nona and by
# Panorama Tools' PTmender (both run as black boxes; either is left out when
# it is not installed). Prints wall time, CPU time and peak memory of each and
# the ratios to corvweave's.
#
#   bench/remap.sh [threads]     (default 8; work folder: $BENCH_DIR or a temporary one)
#
# corvweave and nona run with that many threads (nona through OMP_NUM_THREADS;
# on its own it takes every core); PTmender has one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
threads=${1:-8}
bin="$here/${CORV_BUILD_DIR:-build}/bin"
for tool in "$bin/corvweave" "$bin/corvscene"; do
  [ -x "$tool" ] || { echo "bench/remap: build first (scripts/bootstrap)"; exit 1; }
done
references=()
command -v nona >/dev/null && references+=(nona)
command -v PTmender >/dev/null && references+=(PTmender)
[ ${#references[@]} -gt 0 ] || { echo "bench/remap: neither nona (hugin-tools) nor PTmender (libpano13-bin) is installed"; exit 1; }

work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

yaws=(-150 -90 -30 30 90 150)
if [ ! -f photo5.jpg ]; then
  echo "bench/remap: making the photographs in $work"
  "$bin/corvscene" scene scene.tif 8192 4096
  for k in "${!yaws[@]}"; do
    printf 'p f0 w4000 h3000 v70 n"JPEG q95"\nm i0\ni w8192 h4096 f4 v360 y%d p0 r0 n"scene.tif"\n' \
      "$((-${yaws[$k]}))" > "cut$k.txt"
    "$bin/corvweave" -o "photo$k.jpg" "cut$k.txt" > /dev/null
  done
fi

{
  echo 'p f2 w20000 h10000 v360 n"TIFF_m c:NONE r:CROP"'
  echo 'm g1 i0'
  for k in "${!yaws[@]}"; do
    echo "i w4000 h3000 f0 v70 y${yaws[$k]} p0 r0 n\"photo$k.jpg\""
  done
} > bench.txt

measure() {  # label, command...
  local label=$1; shift
  rm -f out*.tif
  sync
  /usr/bin/time -v "$@" > "$label.log" 2> "$label.time"
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$label.time")
  cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$label.time")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$label.time")
  printf '%-10s wall %8.2f s   cpu %8.2f s   peak memory %8.1f MiB\n' "$label" "$wall" "$cpu" "$(echo "$rss / 1024" | bc -l)"
  eval "${label}_wall=$wall ${label}_cpu=$cpu ${label}_rss=$rss"
}

echo "bench/remap: 6 x 12 MP -> 20000 x 10000 equirectangular, TIFF_m uncompressed, bicubic, $threads threads"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure corvweave "$bin/corvweave" -t "$threads" -o out bench.txt
for reference in "${references[@]}"; do
  case $reference in
    nona) measure nona env OMP_NUM_THREADS="$threads" nona -o out bench.txt ;;
    PTmender) measure PTmender PTmender -o out bench.txt ;;
  esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
for reference in "${references[@]}"; do
  wall=${reference}_wall cpu=${reference}_cpu rss=${reference}_rss
  printf '%s / corvweave:  wall %.2fx   cpu %.2fx   peak memory %.2fx (corvweave uses %.2fx of %s'"'"'s)\n' \
    "$reference" "$(echo "${!wall} / $corvweave_wall" | bc -l)" "$(echo "${!cpu} / $corvweave_cpu" | bc -l)" \
    "$(echo "${!rss} / $corvweave_rss" | bc -l)" "$(echo "$corvweave_rss / ${!rss}" | bc -l)" "$reference"
done
