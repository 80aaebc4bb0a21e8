#!/usr/bin/env bash
# Fuses generated brackets of 24-megapixel 16-bit images with Meldara and, when it
# is installed, with enfuse (same weights: exposure only), and prints wall time
# and peak memory of both with their ratios.
#
#   bench/meldara.sh [build dir] [work dir]      (counts: BRACKETS="3 9")
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/meldara-bench.XXXXXX")}
meldara=$build/bin/Meldara
counts=${BRACKETS:-"3 9"}
width=${WIDTH:-6000}
height=${HEIGHT:-4000}
threads=${NUMBER_OF_PROCESSORS:-8}
[ -x "$meldara" ] || { echo "no $meldara (build first)"; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick convert is needed"; exit 1; }
mkdir -p "$work/tmp"
cd "$work"

max=0
for n in $counts; do [ "$n" -gt "$max" ] && max=$n; done
if [ ! -f base.tif ]; then
  echo "generating a ${width}x${height} scene..."
  convert -size "${width}x${height}" gradient:gray5-gray95 -rotate 90 -resize "${width}x${height}!" \
    \( -size "$((width / 8))x$((height / 8))" xc: +noise Random -resize "${width}x${height}!" \) \
    -compose overlay -composite -depth 16 -compress none base.tif
fi
for ((i = 0; i < max; i++)); do
  f=$(printf 'b%02d.tif' "$i")
  [ -f "$f" ] && continue
  # Exposures from -2 to +2 stops around the scene, with clipping.
  gain=$(awk -v i="$i" -v n="$max" 'BEGIN { s = (n > 1) ? -2 + 4 * i / (n - 1) : 0; printf "%.4f", 2 ^ (s / 2.2) }')
  convert base.tif -evaluate multiply "$gain" -depth 16 -compress lzw "$f"
done

measure() {  # label, command...: prints "seconds peak-KiB"
  local log; log=$(mktemp)
  /usr/bin/time -v "${@:2}" >/dev/null 2>"$log" || { echo "$1 failed:" >&2; tail -5 "$log" >&2; rm -f "$log"; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  rm -f "$log"
  echo "$wall $rss"
}

printf '%-8s %-8s %10s %12s\n' inputs program seconds "peak MiB"
for n in $counts; do
  files=()
  for ((i = 0; i < n; i++)); do files+=("$(printf 'b%02d.tif' "$i")"); done
  read -r mt mr < <(TMP="$work/tmp" NUMBER_OF_PROCESSORS=$threads measure Meldara "$meldara" -p 1 --wMode 0 \
    --wExposure 1 --wContrast 0 --wSaturation 0 -a 16 -o "meldara_$n.tif" "${files[@]}")
  printf '%-8s %-8s %10.2f %12.0f\n' "$n" Meldara "$mt" "$((mr / 1024))"
  if command -v enfuse >/dev/null; then
    read -r et er < <(measure enfuse enfuse --exposure-weight=1 --saturation-weight=0 --contrast-weight=0 \
      --depth=16 -o "enfuse_$n.tif" "${files[@]}")
    printf '%-8s %-8s %10.2f %12.0f\n' "$n" enfuse "$et" "$((er / 1024))"
    awk -v a="$mt" -v b="$et" -v c="$mr" -v d="$er" \
      'BEGIN { printf "%-8s ratio    time %.2f, peak memory %.2f (Meldara / enfuse)\n", "", a / b, c / d }'
  fi
done
echo "work folder: $work"
