#!/usr/bin/env bash
# Adding 50-megapixel photographs to a corvdesk project, as the Source Images
# tab does (size from the file header, EXIF orientation, then the source list
# filled): three 8660 x 5774 JPEG photographs with EXIF data (one turned by
# orientation 6) and one 16-bit TIFF of the same size, then a hundred more
# names of the first photograph (a large project). Prints the time per image;
# the goal is well under a second each.
#
#   bench/addimages.sh     (work folder: $BENCH_DIR or a temporary one)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/${CORV_BUILD_DIR:-build}/bin"
[ -x "$bin/bench_addimages" ] || { echo "bench/addimages: build first (scripts/bootstrap)"; exit 1; }

work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

size=8660x5774
if [ ! -f photo3.tif ]; then
  echo "bench/addimages: making the photographs in $work"
  # Noise keeps the files as large as real photographs (tens of megabytes).
  convert -size "$size" xc:gray50 -attenuate 0.6 +noise Gaussian -quality 92 photo0.jpg
  cp photo0.jpg photo1.jpg
  cp photo0.jpg photo2.jpg
  exiftool -q -overwrite_original -Make=Bench -Model="Bench 50" -FocalLength=24 -n photo0.jpg photo1.jpg photo2.jpg
  exiftool -q -overwrite_original -Orientation=6 -n photo1.jpg
  convert photo0.jpg -depth 16 -compress lzw photo3.tif
fi
for k in $(seq -w 100 199); do ln -sf photo0.jpg "more$k.jpg"; done
ls -l photo*
"$bin/bench_addimages" "$work"/photo0.jpg "$work"/photo1.jpg "$work"/photo2.jpg "$work"/photo3.tif
"$bin/bench_addimages" "$work"/more*.jpg | tail -2
