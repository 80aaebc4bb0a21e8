#!/usr/bin/env bash
# Auto-Create against the Hugin command-line chain on photographs whose true
# orientations are known: an equirectangular world is tiled from the
# wallpapers Debian ships (lomiri-wallpapers-16.04), and each photograph is
# cut out of it with nona by a level camera at a chosen yaw and pitch, saved
# as JPEG quality 92, with EXIF focal lengths unless the set has none.
#
#   bench/autocreate.sh [runs]     (default 1; work folder: $BENCH_DIR or a temporary one)
#   SETS="row full" bench/autocreate.sh 5
#
# Sets (SETS picks some):
#   row     6 views 1600x1200, 50 degree lens, one row 40 degrees apart
#   tworow  12 views 4000x3000, two rows at pitch +-15, 25 degrees apart
#   full    10 views 2000x1500, 60 degree lens, a full turn 36 degrees apart
#   noexif  4 views 800x600, 60 degree lens, 40 degrees apart, no EXIF
# For each run of each program: exit code, wall time, peak memory, the worst
# error of a neighbour step, the horizon's tilt, the field of view, the
# control points kept, the control-point distance each side reports, and the
# panorama's size as made (the crop when one is set; peak memory follows it).
# Ours: corvdesk /nodisplay /autocreate first - last.
# The chain: pto_gen, cpfind --multirow, cpclean, autooptimiser -a -m -l -s,
# pano_modify --canvas=AUTO --crop=AUTO, hugin_executor --stitching.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1}
sets=${SETS:-row tworow full noexif}
bin="$here/${CORV_BUILD_DIR:-build}/bin"
[ -x "$bin/corvdesk" ] || { echo "bench/autocreate: build first (scripts/bootstrap)"; exit 1; }
for tool in nona pto_gen cpfind cpclean autooptimiser pano_modify hugin_executor convert exiftool; do
  command -v $tool >/dev/null || { echo "bench/autocreate: $tool is missing (scripts/bootstrap installs it)"; exit 1; }
done
walls=/usr/share/backgrounds
[ -d "$walls" ] || { echo "bench/autocreate: $walls is missing (lomiri-wallpapers-16.04)"; exit 1; }

work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

# The world: 7200 x 3600 (20 pixels a degree), three bands of four wallpapers.
if [ ! -f world.tif ]; then
  echo "bench/autocreate: tiling the world"
  cells=(Bridge_by_Sander_Klootwijk sunset_by_Aitzol_Berasategi Wine_by_Jakkub_Mede free_by_Peter_Nerlich
         picosdeeuropa_by_Aitzol_Berasategi aitzgorri_by_Aitzol_Berasategi life_by_Aitzol_Berasategi Dragonfly_by_Bolly
         greentock_by_Peter_Nerlich Picture_0B_by_freespace friends_by_Aitzol_Berasategi seeding_by_Clements_Engelhardt)
  for i in "${!cells[@]}"; do
    if [ "$i" -ge 4 ] && [ "$i" -lt 8 ]; then g=1800x1800; else g=1800x900; fi
    convert "$walls/${cells[$i]}.jpg" -resize "$g^" -gravity center -extent "$g" "cell$i.ppm"
  done
  convert \( cell0.ppm cell1.ppm cell2.ppm cell3.ppm +append \) \( cell4.ppm cell5.ppm cell6.ppm cell7.ppm +append \) \
          \( cell8.ppm cell9.ppm cell10.ppm cell11.ppm +append \) -append -depth 8 -compress none world.tif
  rm -f cell*.ppm
fi

# cut SET W H HFOV EXIF "yaw,pitch ..."
cut() {
  local set=$1 w=$2 h=$3 v=$4 exif=$5 views=$6 k=0
  [ -f "$set/truth.txt" ] && return
  echo "bench/autocreate: cutting the set $set"
  mkdir -p "$set"
  for vp in $views; do
    k=$((k + 1))
    local y=${vp%,*} p=${vp#*,} name
    name=$(printf 'IMG_%04d' $k)
    # Yaw first (the world turned), then pitch: a level camera on a panoramic head.
    convert world.tif -roll "$(awk -v y="$y" 'BEGIN { printf "%+d", -y * 20 }')+0" "$set/turned.tif"
    printf 'p f0 w%d h%d v%s n"TIFF_m c:NONE" R0 T"UINT8"\nm i2\ni w7200 h3600 f4 v360 r0 p%s y0 n"%s"\n' \
      "$w" "$h" "$v" "$(awk -v p="$p" 'BEGIN { print -p }')" "$PWD/$set/turned.tif" > "$set/cut.pto"
    nona -o "$set/cut" "$set/cut.pto" >/dev/null 2>&1
    convert "$set/cut0000.tif" -alpha off -quality 92 "$set/$name.jpg"
    rm -f "$set/cut0000.tif"
    echo "$name $y $p" >> "$set/truth.txt"
  done
  rm -f "$set/turned.tif" "$set/cut.pto"
  if [ "$exif" = 1 ]; then
    local focal
    # The 35 mm equivalent focal length as cameras write it: the diagonal's
    # (43.27 mm) share of the width, here 4:3 frames (0.8 of the diagonal).
    focal=$(awk -v v="$v" 'BEGIN { t = sin(v * 3.14159265358979 / 360) / cos(v * 3.14159265358979 / 360)
                                   printf "%.2f", 0.8 * sqrt(36 * 36 + 24 * 24) / 2 / t }')
    exiftool -q -overwrite_original -Make=Bench -Model=Camera -FocalLength="$focal" -FocalLengthIn35mmFormat="$focal" \
      -DateTimeOriginal="2026:01:01 12:00:00" "$set"/IMG_*.jpg
  fi
}

views_row="-100,0 -60,0 -20,0 20,0 60,0 100,0"
views_tworow=""
for y in -62.5 -37.5 -12.5 12.5 37.5 62.5; do views_tworow+="$y,15 $y,-15 "; done
views_full=""
for k in 0 1 2 3 4 5 6 7 8 9; do views_full+="$(awk -v k=$k 'BEGIN { y = 36 * k; if (y > 180) y -= 360; print y }'),0 "; done
views_noexif="-60,0 -20,0 20,0 60,0"

measure() {  # measure LABEL SET DIR PROJECT -- command...
  local label=$1 set=$2 dir=$3 project=$4; shift 5
  local start end status=0 fov
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$dir/peak.txt" "$@" > "$dir/log.txt" 2>&1 || status=$?
  end=$(date +%s.%N)
  fov=${fovs[$set]}
  local quality="no project"
  [ -f "$dir/$project" ] && quality=$(python3 "$here/bench/autocreate_eval.py" "$set" "$dir/$project" "$fov")
  # The control-point distance each side reports at its end: ours the average
  # in its Final/Preview message, the chain autooptimiser's last rms.
  local distance
  distance=$( { grep -o 'Average Control Point Distance = [0-9.]*' "$dir/log.txt" | tail -1 | awk '{ print $NF " px" }'
                grep -A1 'Average (rms) distance between Controlpoints' "$dir/log.txt" | grep -o '[0-9.eE+-]* units' | tail -1 |
                  awk '{ printf "%.3f (rms)\n", $1 }'; } 2>/dev/null | head -1 || true)
  quality+="  cp distance ${distance:-none}"
  printf '%-7s %-6s exit %d  %6.1f s  %5d MB  %s\n' "$set" "$label" "$status" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(( $(cat "$dir/peak.txt" 2>/dev/null || echo 0) / 1024 ))" "$quality"
}

declare -A fovs=([row]=50 [tworow]=50 [full]=60 [noexif]=60)
for set in $sets; do
  case $set in
    row) cut row 1600 1200 50 1 "$views_row" ;;
    tworow) cut tworow 4000 3000 50 1 "$views_tworow" ;;
    full) cut full 2000 1500 60 1 "$views_full" ;;
    noexif) cut noexif 800 600 60 0 "$views_noexif" ;;
    *) echo "bench/autocreate: unknown set $set"; exit 1 ;;
  esac
done

for run in $(seq 1 "$runs"); do
  for set in $sets; do
    first=$(ls "$set"/IMG_*.jpg | head -1); last=$(ls "$set"/IMG_*.jpg | tail -1)
    base="$(basename "$first" .jpg)-$(basename "$last" .jpg)"
    # Ours, with a configuration of its own and no settings file.
    ours="$set/ours$run"; rm -rf "$ours"; mkdir -p "$ours/config"; cp "$set"/IMG_*.jpg "$ours/"
    measure ours "$set" "$ours" "$base.cvn" -- env XDG_CONFIG_HOME="$PWD/$ours/config" QT_QPA_PLATFORM=offscreen \
      "$bin/corvdesk" /nodisplay /autocreate "$PWD/$ours/$(basename "$first")" - "$PWD/$ours/$(basename "$last")"
    # The chain.
    chain="$set/chain$run"; rm -rf "$chain"; mkdir -p "$chain"; cp "$set"/IMG_*.jpg "$chain/"
    measure chain "$set" "$chain" p.pto -- bash -c 'cd "$1" && pto_gen -o p.pto IMG_*.jpg && cpfind --multirow -o p.pto p.pto &&
      cpclean -o p.pto p.pto && autooptimiser -a -m -l -s -o p.pto p.pto &&
      pano_modify --canvas=AUTO --crop=AUTO -o p.pto p.pto && hugin_executor --stitching --prefix=pano p.pto' _ "$chain"
  done
done
