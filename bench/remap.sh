#!/usr/bin/env bash
# Remap benchmark, two cases rendered by corvweave, by Hugin's nona and by
# Panorama Tools' PTmender (both run as black boxes; either is left out when
# it is not installed):
# - photos: six 12-megapixel photographs (4000 x 3000, JPEG) into a
#   20000 x 10000 equirectangular panorama, bicubic unless told otherwise;
# - views: seven 1200 x 900 views (JPEG) into a 6000 x 3000 equirectangular
#   panorama, Spline36 unless told otherwise;
# both as cropped, uncompressed TIFF layers. Prints wall time, CPU time and
# peak memory of each, the ratios to corvweave's, and the mean difference
# between corvweave's layers and nona's.
#
#   bench/remap.sh [threads] [photos|views] [interpolator 0-9]
#       (default 8 threads, photos; work folder: $BENCH_DIR or a temporary one)
#
# corvweave and nona run with that many threads (nona through OMP_NUM_THREADS;
# on its own it takes every core); PTmender has one. PTMENDER=0 leaves it out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
threads=${1:-8}
case_name=${2:-photos}
bin="$here/${CORV_BUILD_DIR:-build}/bin"
for tool in "$bin/corvweave" "$bin/corvscene"; do
  [ -x "$tool" ] || { echo "bench/remap: build first (scripts/bootstrap)"; exit 1; }
done
references=()
command -v nona >/dev/null && references+=(nona)
[ "${PTMENDER:-1}" = 0 ] || ! command -v PTmender >/dev/null || references+=(PTmender)
[ ${#references[@]} -gt 0 ] || { echo "bench/remap: neither nona (hugin-tools) nor PTmender (libpano13-bin) is installed"; exit 1; }

work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

# The case's photographs (JPEG, cut out of one generated scene at pitch 0 and
# the given yaws) and the script that stitches them.
#   prepare <name> <width> <height> <hfov> <panorama width> <panorama height> <interpolator> <yaw>...
prepare() {
  local name=$1 width=$2 height=$3 hfov=$4 panoWidth=$5 panoHeight=$6 interpolator=$7
  shift 7
  local yaws=("$@") k
  if [ ! -f "$name$((${#yaws[@]} - 1)).jpg" ]; then
    echo "bench/remap: making the photographs in $work"
    [ -f scene.tif ] || "$bin/corvscene" scene scene.tif 8192 4096
    for k in "${!yaws[@]}"; do
      printf 'p f0 w%d h%d v%s n"JPEG q95"\nm i0\ni w8192 h4096 f4 v360 y%d p0 r0 n"scene.tif"\n' \
        "$width" "$height" "$hfov" "$((-${yaws[$k]}))" > "cut-$name$k.txt"
      "$bin/corvweave" -o "$name$k.jpg" "cut-$name$k.txt" > /dev/null
    done
  fi
  {
    echo "p f2 w$panoWidth h$panoHeight v360 n\"TIFF_m c:NONE r:CROP\""
    echo "m g1 i$interpolator"
    for k in "${!yaws[@]}"; do
      echo "i w$width h$height f0 v$hfov y${yaws[$k]} p0 r0 n\"$name$k.jpg\""
    done
  } > bench.txt
}

case $case_name in
  photos)
    interpolator=${3:-0}
    prepare photo 4000 3000 70 20000 10000 "$interpolator" -150 -90 -30 30 90 150
    title="6 x 12 MP -> 20000 x 10000 equirectangular"
    ;;
  views)
    interpolator=${3:-2}
    prepare view 1200 900 65 6000 3000 "$interpolator" -154 -103 -51 0 51 103 154
    title="7 x 1200 x 900 -> 6000 x 3000 equirectangular"
    ;;
  *)
    echo "bench/remap: unknown case $case_name (photos or views)"
    exit 1
    ;;
esac

measure() {  # label, command...
  local label=$1; shift
  rm -f "$label"[0-9]*.tif
  sync
  /usr/bin/time -v "$@" > "$label.log" 2> "$label.time"
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$label.time")
  cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$label.time")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$label.time")
  printf '%-10s wall %8.2f s   cpu %8.2f s   peak memory %8.1f MiB\n' "$label" "$wall" "$cpu" "$(echo "$rss / 1024" | bc -l)"
  eval "${label}_wall=$wall ${label}_cpu=$cpu ${label}_rss=$rss"
}

echo "bench/remap: $title, TIFF_m uncompressed, interpolator $interpolator, $threads threads"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure corvweave "$bin/corvweave" -t "$threads" -o corvweave bench.txt
for reference in "${references[@]}"; do
  case $reference in
    nona) measure nona env OMP_NUM_THREADS="$threads" nona -o nona bench.txt ;;
    PTmender) measure PTmender PTmender -o PTmender bench.txt ;;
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
if [ -x "$bin/layerdiff" ] && [ -f nona0000.tif ]; then
  pairs=()
  for ours in corvweave[0-9]*.tif; do
    theirs=nona${ours#corvweave}
    [ -f "$theirs" ] && pairs+=("$ours" "$theirs")
  done
  [ ${#pairs[@]} -eq 0 ] || echo "corvweave against nona: $("$bin/layerdiff" "${pairs[@]}")"
fi
rm -f corvweave[0-9]*.tif nona[0-9]*.tif PTmender[0-9]*.tif
