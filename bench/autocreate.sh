#!/usr/bin/env bash
# Auto-Create against the Hugin command-line chain on photographs whose true
# orientations are known: an equirectangular world is tiled from the
# wallpapers Debian ships (lomiri-wallpapers-16.04), and each photograph is
# cut out of it with nona by a camera at a chosen yaw and pitch, saved as JPEG
# quality 92, with EXIF focal lengths unless the set has none.
#
#   bench/autocreate.sh [runs]     (default 1; work folder: $BENCH_DIR or a temporary one)
#   SETS=skyrow BENCH_DIR=dir bench/autocreate.sh 0   (the sets cut, nothing run: the
#                                          photographs a recorded answer was given for)
#   SETS="row full" bench/autocreate.sh 5
#   SETS=all bench/autocreate.sh   (every set below)
#   CHAIN_RUNS=1 bench/autocreate.sh 5   (the chain in the first run only: its
#                                          blends take many minutes)
#
# Sets (SETS picks some; the first four when it is not set):
#   row       6 views 1600x1200, 50 degree lens, one row 40 degrees apart
#   tworow    12 views 4000x3000, two rows at pitch +-15, 25 degrees apart
#   full      10 views 2000x1500, 60 degree lens, a full turn 36 degrees apart
#   noexif    4 views 800x600, 60 degree lens, 40 degrees apart, no EXIF
#   wide      6 views 2100x1400, 100 degree lens (10 mm on APS-C, 15 mm
#             equivalent), a full turn 60 degrees apart
#   portrait  12 views 1500x2000 (stored upright), 41 degrees across, a full
#             turn 30 degrees apart
#   repeat    10 views 2000x1500, 60 degree lens, a full turn 36 degrees apart,
#             through foliage and repeated textures (a world of its own) where
#             cpfind run on every pair finds pairs that cannot overlap; the
#             pairs it finds are listed once, in repeat/pairs.txt
#   sphere    26 views 1600x1200, 82 degree lens (20 mm equivalent): rows of 8
#             at pitch 0, +45 and -45 shot at the same yaws (columns 45
#             degrees apart, as the click stops of a panoramic head give),
#             then a zenith and a nadir view (a world with textured poles)
#   spherenz  the same without the zenith and the nadir
#   upright   6 views 1200x1600 as shown, 50 degrees across, one row 36
#             degrees apart, stored as a camera held upright stores them:
#             landscape 1600x1200 pixels with EXIF Orientation 6
#   upright8  the same, turned the other way: Orientation 8
#   shift     4 crops 800x600 side by side (500 pixels apart) of one flat
#             picture, no EXIF: related by a shift, not a turn; the right
#             answer is to refuse (exit 1)
#   gap       9 views 1600x1200, 50 degree lens: a full turn 36 degrees apart
#             with its second view missing; the panorama must span the 338
#             degrees the views cover, the gap at its edge
#   gap2      8 views 1200x900, 62 degree lens: a full turn 40 degrees apart
#             from yaw -100, its sixth view missing
#   pattern   9 views 1600x1200, 62 degree lens, a full turn 40 degrees apart
#             over a repeated pattern (one tile every 23 degrees) with a clock
#             put up three times, turned and scaled: cpfind run on every pair
#             finds pairs that cannot overlap (pattern/pairs.txt)
#   turned    4 views 800x600 as shown, 50 degree lens, one row 30 degrees
#             apart, the second stored turned (600x800, EXIF Orientation 6)
#   turned8   5 views 1200x900 as shown, 65 degree lens, one row 45 degrees
#             apart, the fourth stored turned the other way (Orientation 8)
#   tile      12 views 1600x1067, 50.7 degree lens, a full turn 30 degrees
#             apart over one wallpaper tile repeated every 7.5 degrees, with a
#             distinct picture put up where views 1, 4, 7 and 10 look: the views
#             are all alike but for those; a fold puts them on one
#             spot with tiny distances (tile/pairs.txt)
#   scene     4 views 800x600 of corvscene's scene (2048x1024: a grid every 10
#             degrees, posts every 30, a snow edge), 60 degree lens, 40 degrees
#             apart, JPEG quality 90, no EXIF
#   portrait14 14 views 1200x1800 (stored upright), 46.4 degrees across, a
#             full turn 25.7 degrees apart from yaw -90, in a world with two
#             alike posters side by side between the eighth and the tenth
#             photograph: cpfind pairs these two, 51 degrees apart, that
#             cannot overlap, by false matches only 9 degrees off
#   gapseam   9 views 1600x1200, 50 degree lens: a full turn 36 degrees apart
#             with its sixth view missing, so that the gap lies beside the
#             reference photograph (the fifth) and after the passes the arc
#             the views cover runs through yaw 180; a poster put up twice,
#             once beside each side of the gap, ties the photographs either
#             side of it by false matches
#   skyrow    7 views 960x720, 50 degree lens, one row 32 degrees apart, no
#             EXIF, the fifth and the sixth sharing little but sky (a
#             sunset's sky over a sliver of distant ridges): cpfind ties those
#             two by a few points, false ones among them
#   fisheye   4 views 1200x800 through a full-frame fisheye of 150 degrees
#             across, a full turn 90 degrees apart, EXIF FocalLength 8 and
#             FocalLengthIn35mmFormat 12 with a LensModel naming a fisheye:
#             taken for a rectilinear lens the points cannot hold the turn,
#             and the right answer is to refuse (exit 1) or to make it right
#   noexif5   5 views 1000x667, 70 degree lens, one row 40 degrees apart, no
#             EXIF: the field of view is estimated
#   exifrow   6 views 1500x1000, 60.3 degree lens (31 mm equivalent), one row
#             40 degrees apart, with EXIF focal lengths 30 % too long (40 mm,
#             48.5 degrees), as a wrong crop factor or a teleconverter the
#             camera does not know writes them: the points must win over the
#             EXIF lens, or the run refuse naming it
#   exifrow15 the same with EXIF focal lengths 15 % too long (36 mm)
#   exifshort the same with EXIF focal lengths 30 % too short (22 mm)
#   exiffull  9 views 1500x1000, the same lens, a full turn 40 degrees apart,
#             EXIF focal lengths 30 % too long
#   sphere20  20 views 1200x1600 (stored upright), 78 degrees across (16 mm
#             equivalent): rows of 6 at pitch 0, +45 and -45 shot at the same
#             yaws, 60 degrees apart, then a zenith and a nadir view
# The sets below are cut from a second world (the wallpapers in another order
# and tiling, world2) unless they say otherwise:
#   cropturn  9 views 1500x1000, 69.39 degree lens (26 mm equivalent: 20 mm
#             at a crop factor of 1.3), a full turn 40 degrees apart, with
#             EXIF FocalLength 20 and FocalLengthIn35mmFormat 32 (the 35 mm
#             value of another crop factor, 1.6: 58.72 degrees)
#   cropturn2 the same from yaw 17, cut from the first world
#   fplane    the same lens and turn, EXIF FocalLength 20 without a 35 mm
#             value and a focal-plane resolution that gives a crop factor of
#             1.6 (a sensor 22.5 mm wide for 27.7 mm)
#   cropplane the EXIF values disagreeing: FocalLengthIn35mmFormat 32 and a
#             focal-plane resolution that gives the true crop factor (1.3)
#   turn20    9 views 1200x900, 50 degree lens, a full turn 40 degrees apart
#             (20 % overlap), no EXIF
#   turn20b   the same started 7 degrees further round
#   turn15    the same turn through a 47 degree lens (15 % overlap)
#   turn25    the same turn through a 53.3 degree lens (25 % overlap)
#   sphere14  20 views 1200x1800 (stored upright), 81.2 degrees across (14 mm
#             equivalent): rows of 6 at pitch 0, +45 and -45 shot at the same
#             yaws, then a zenith and a nadir view (the second world with
#             poles of its own)
#   wide75    4 views 1000x750, 75 degree lens, one row 55 degrees apart, no
#             EXIF
#   exiflong  6 views 1500x1000, 60.3 degree lens (31 mm equivalent), one row
#             40 degrees apart, EXIF focal lengths 50 % too long (47 mm)
# For each run of each program one line: exit code, wall time, peak memory,
# the worst error of a neighbour step, the horizon's tilt, the field of view,
# the panorama's span, the control points kept (and those between photographs
# that cannot overlap), the panorama's size as made (the crop when one is
# set), the control-point distance each side reports, and a verdict
# (bench/autocreate_eval.py says what each figure is). Each run keeps its
# folder: SET/oursN (the photographs, the project, the panorama, log.txt with
# the messages that stopped a run, answer.pto with cpfind's answer as ours got
# it, tmp/qrv_log.txt its debug log) and SET/chainN (p.pto, pano.tif, log.txt).
# Ours: corvdesk /nodisplay /autocreate first - last.
# The chain: pto_gen, cpfind --multirow, cpclean, autooptimiser -a -m -l -s,
# pano_modify --canvas=AUTO --crop=AUTO, hugin_executor --stitching.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1}
sets=${SETS:-row tworow full noexif}
[ "$sets" = all ] && sets="row tworow full noexif wide portrait repeat sphere spherenz upright upright8 shift gap gap2 pattern turned turned8 tile scene portrait14 gapseam skyrow fisheye noexif5 exifrow exifrow15 exifshort exiffull sphere20 cropturn cropturn2 fplane cropplane turn20 turn20b turn15 turn25 sphere14 wide75 exiflong croprow croprow8 croprow3 crop32 row15 row15p row20 row15w3 tturn tturn3 tworow250 hand hand3 exifrowt"
bin="$here/${CORV_BUILD_DIR:-build}/bin"
eval_py="$here/bench/autocreate_eval.py"
[ "$runs" = 0 ] || [ -x "$bin/corvdesk" ] || { echo "bench/autocreate: build first (scripts/bootstrap)"; exit 1; }
for tool in nona pto_gen cpfind cpclean autooptimiser pano_modify hugin_executor convert exiftool python3; do
  command -v $tool >/dev/null || { echo "bench/autocreate: $tool is missing (scripts/bootstrap installs it)"; exit 1; }
done
walls=/usr/share/backgrounds
[ -d "$walls" ] || { echo "bench/autocreate: $walls is missing (lomiri-wallpapers-16.04)"; exit 1; }

work=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

# fill WALLPAPER WxH OUT: the wallpaper scaled to cover WxH and cut to it.
fill() { convert "$walls/$1.jpg" -resize "$2^" -gravity center -extent "$2" "$3"; }

# tiled OUT OUTER MIDDLE ROLL WALLPAPER...: a world of 7200 pixels across of
# three bands of four wallpapers (1800 pixels wide each), the outer bands
# OUTER and the middle one MIDDLE pixels high, turned ROLL pixels round.
tiled() {
  local out=$1 outer=$2 middle=$3 roll=$4 i g
  shift 4
  [ -f "$out" ] && return
  echo "bench/autocreate: tiling $out"
  local cells=("$@")
  for i in "${!cells[@]}"; do
    if [ "$i" -ge 4 ] && [ "$i" -lt 8 ]; then g=1800x$middle; else g=1800x$outer; fi
    fill "${cells[$i]}" "$g" "cell$i.ppm"
  done
  convert \( cell0.ppm cell1.ppm cell2.ppm cell3.ppm +append \) \( cell4.ppm cell5.ppm cell6.ppm cell7.ppm +append \) \
          \( cell8.ppm cell9.ppm cell10.ppm cell11.ppm +append \) -append -roll "+$roll+0" -depth 8 -compress none \
          "$out.tmp.tif"
  rm -f cell*.ppm
  mv "$out.tmp.tif" "$out"
}

# The world: 7200 x 3600 (20 pixels a degree), three bands of four wallpapers.
world() {
  tiled world.tif 900 1800 0 Bridge_by_Sander_Klootwijk sunset_by_Aitzol_Berasategi Wine_by_Jakkub_Mede \
    free_by_Peter_Nerlich picosdeeuropa_by_Aitzol_Berasategi aitzgorri_by_Aitzol_Berasategi life_by_Aitzol_Berasategi \
    Dragonfly_by_Bolly greentock_by_Peter_Nerlich Picture_0B_by_freespace friends_by_Aitzol_Berasategi \
    seeding_by_Clements_Engelhardt
}

# The world with poles a camera can find points in: near the poles the tiled
# world is its wallpapers' top and bottom rows stretched round the pole, so a
# picture seen straight up (the brushes) and one seen straight down (the
# pattern) cover everything beyond 60 degrees up and down.
world_caps() { poles world world-caps.tif Picture_1A_by_freespace analogpattern_by_Peter_Nerlich; }

# poles WORLD OUT ZENITH NADIR: the world made by the function WORLD with one
# wallpaper seen straight up and another straight down.
poles() {
  [ -f "$2" ] && return
  $1
  local from=${1//_/-}.tif
  echo "bench/autocreate: putting poles on $from"
  fill "$3" 1200x1200 zenith.ppm
  fill "$4" 1200x1200 nadir.ppm
  printf 'p f2 w7200 h3600 v360 n"TIFF_m c:NONE" R0 T"UINT8"\nm i2\n' > caps.pto
  printf 'i w1200 h1200 f0 v60 r0 p%s y0 n"%s"\n' 90 "$PWD/zenith.ppm" -90 "$PWD/nadir.ppm" >> caps.pto
  nona -o caps caps.pto >/dev/null
  convert "$from" caps0000.tif caps0001.tif -layers flatten -alpha off -depth 8 -compress none "$2.tmp.tif"
  rm -f zenith.ppm nadir.ppm caps.pto caps000?.tif
  mv "$2.tmp.tif" "$2"
}

# The second world: the wallpapers in another order, in bands 1000, 1600 and
# 1000 pixels high, turned 45 degrees round against the first world's tiling
# (a seam of its cells where the first world has the middle of one).
world2() {
  tiled world2.tif 1000 1600 900 life_by_Aitzol_Berasategi greentock_by_Peter_Nerlich umang_by_Abhishek_Mudgal \
    Bridge_by_Sander_Klootwijk seeding_by_Clements_Engelhardt free_by_Peter_Nerlich picosdeeuropa_by_Aitzol_Berasategi \
    Dragonfly_by_Bolly Wine_by_Jakkub_Mede aitzgorri_by_Aitzol_Berasategi friends_by_Aitzol_Berasategi \
    sunset_by_Aitzol_Berasategi
}
world2_caps() { poles world2 world2-caps.tif umang_by_Abhishek_Mudgal Picture_0B_by_freespace; }

# The third world: the wallpapers in a third order, in bands 1100, 1400 and
# 1100 pixels high, turned 80 degrees round. The sets cut from it judge what
# was tuned on the first two.
world3() {
  tiled world3.tif 1100 1400 1600 free_by_Peter_Nerlich Bridge_by_Sander_Klootwijk sunset_by_Aitzol_Berasategi \
    aitzgorri_by_Aitzol_Berasategi Wine_by_Jakkub_Mede friends_by_Aitzol_Berasategi life_by_Aitzol_Berasategi \
    seeding_by_Clements_Engelhardt picosdeeuropa_by_Aitzol_Berasategi Dragonfly_by_Bolly greentock_by_Peter_Nerlich \
    umang_by_Abhishek_Mudgal
}

# The world of repeated texture: around the horizon leaves, dandelions, a
# forest and a meadow, and two things that come back 180 degrees from their
# like, larger or smaller and turned, as alike things do: a bunch of the leaves
# in the forest and the big dandelion in the meadow, each where the middle of
# one photograph of the full turn falls. Above and below a flat grey no view
# reaches.
world_repeat() {
  [ -f world-repeat.tif ] && return
  echo "bench/autocreate: tiling the world of repeated texture"
  local cells=(Dragonfly_by_Bolly seeding_by_Clements_Engelhardt life_by_Aitzol_Berasategi aitzgorri_by_Aitzol_Berasategi)
  local i
  for i in 0 1 2 3; do fill "${cells[$i]}" 1800x1800 "cell$i.ppm"; done
  convert cell0.ppm -crop 200x200+620+720 +repage -resize 120% -rotate 6 -gravity center -crop 216x216+0+0 +repage leaves.ppm
  convert cell1.ppm -crop 700x700+30+200 +repage -resize 35% -rotate -5 -gravity center -crop 224x224+0+0 +repage seed.ppm
  convert cell0.ppm cell1.ppm cell2.ppm cell3.ppm +append \
          leaves.ppm -geometry +4212+722 -composite seed.ppm -geometry +6368+788 -composite \
          -background gray50 -gravity center -extent 7200x3600 -depth 8 -compress none world-repeat.tmp.tif
  rm -f cell?.ppm leaves.ppm seed.ppm
  mv world-repeat.tmp.tif world-repeat.tif
}

# The world of a repeated pattern: around the horizon one tile of concrete
# repeated every 23 degrees, over a fainter picture of its own (as a
# tiled wall shows its dirt and light), and one distinctive thing, a clock,
# put up three times 120 degrees apart, each turned and scaled differently.
# Above and below a flat grey no view reaches.
world_pattern() {
  [ -f world-pattern.tif ] && return
  echo "bench/autocreate: tiling the world of a repeated pattern"
  local cells=(picosdeeuropa_by_Aitzol_Berasategi friends_by_Aitzol_Berasategi life_by_Aitzol_Berasategi aitzgorri_by_Aitzol_Berasategi)
  local i
  for i in 0 1 2 3; do fill "${cells[$i]}" 1800x1400 "cell$i.ppm"; done
  convert cell0.ppm cell1.ppm cell2.ppm cell3.ppm +append faint.ppm
  convert "$walls/Picture_0B_by_freespace.jpg" -crop 460x460+60+860 +repage tile.ppm
  convert -size 7200x1400 tile:tile.ppm tiled.ppm
  convert "$walls/greentock_by_Peter_Nerlich.jpg" -crop 1400x1400+500+100 +repage -resize 320x320 clock.ppm
  convert clock.ppm -rotate 25 -resize 70% clock2.ppm
  convert clock.ppm -rotate -40 -resize 130% clock3.ppm
  convert faint.ppm tiled.ppm -compose blend -define compose:args=45 -composite -compose over \
          clock.ppm -geometry +3840+540 -composite clock2.ppm -geometry +6220+560 -composite \
          clock3.ppm -geometry +1440+470 -composite \
          -background gray50 -gravity center -extent 7200x3600 -depth 8 -compress none world-pattern.tmp.tif
  rm -f cell?.ppm faint.ppm tile.ppm tiled.ppm clock*.ppm
  mv world-pattern.tmp.tif world-pattern.tif
}

# The world of one tile: a 150 x 150 piece of a wallpaper (7.5 degrees) repeated
# everywhere, and four distinct pictures of 16 degrees on the horizon at yaw 0,
# 90, 180 and -90 (each seen whole by one view of the tile set and at the edges
# of its neighbours).
world_tile() {
  [ -f world-tile.tif ] && return
  echo "bench/autocreate: tiling the world of one tile"
  convert "$walls/analogpattern_by_Peter_Nerlich.jpg" -crop 150x150+1400+700 +repage tile.ppm
  local pics=(Bridge_by_Sander_Klootwijk sunset_by_Aitzol_Berasategi Wine_by_Jakkub_Mede picosdeeuropa_by_Aitzol_Berasategi)
  local i
  for i in 0 1 2 3; do fill "${pics[$i]}" 320x320 "pic$i.ppm"; done
  convert -size 7200x3600 tile:tile.ppm pic0.ppm -geometry +3440+1640 -composite \
          pic1.ppm -geometry +5240+1640 -composite pic2.ppm -geometry +7040+1640 -composite \
          pic2.ppm -geometry -160+1640 -composite pic3.ppm -geometry +1640+1640 -composite \
          -depth 8 -compress none world-tile.tmp.tif
  rm -f tile.ppm pic?.ppm
  mv world-tile.tmp.tif world-tile.tif
}

# The scene set: corvscene's scene, 2048 x 1024, cut by nona, JPEG quality 90,
# no EXIF.
cut_scene() {
  printf 'kind turn\nfov 60\nsize 800x600\nturn part\n' > scene.set.txt
  echo "arc $(python3 "$eval_py" --arc 60 800 600 $views_scene)" >> scene.set.txt
  mkdir -p scene; mv scene.set.txt scene/set.txt
  [ -f scene/truth.txt ] && return
  echo "bench/autocreate: cutting the set scene"
  [ -f world-scene.tif ] || "$bin/corvscene" scene world-scene.tif 2048 1024
  rm -f scene/IMG_*.jpg scene/truth.tmp
  local k=0 vp pose name
  for vp in $views_scene; do
    k=$((k + 1)); name=$(printf 'IMG_%04d' $k)
    pose=($(python3 "$eval_py" --world-pose "${vp%,*}" "${vp#*,}"))
    printf 'p f0 w800 h600 v60 n"TIFF_m c:NONE" R0 T"UINT8"\nm i2\ni w2048 h1024 f4 v360 y%s p%s r%s n"%s"\n' \
      "${pose[0]}" "${pose[1]}" "${pose[2]}" "$PWD/world-scene.tif" > scene/cut.pto
    nona -o scene/cut scene/cut.pto >/dev/null 2>&1
    convert scene/cut0000.tif -alpha off -quality 90 "scene/$name.jpg"
    rm -f scene/cut0000.tif
    echo "$name ${vp%,*} ${vp#*,} 0 1 800 600" >> scene/truth.tmp
  done
  rm -f scene/cut.pto
  mv scene/truth.tmp scene/truth.txt
}
# posters OUT WIDTH YAW1 YAW2: the world with one poster of bristles, WIDTH x
# 320 pixels, put up twice, at pitch 0 and the two yaws (as a street shows the
# same poster twice).
posters() {
  [ -f "$1" ] && return
  world
  echo "bench/autocreate: putting up the posters ($1)"
  convert "$walls/Picture_1A_by_freespace.jpg" -resize 1200x -gravity center -crop "$2x320+0+0" +repage poster.ppm
  local a b
  a=$(awk -v y="$3" 'BEGIN { printf "%+d+0", y * 20 }'); b=$(awk -v y="$4" 'BEGIN { printf "%+d+0", y * 20 }')
  convert world.tif -gravity center poster.ppm -geometry "$a" -composite poster.ppm -geometry "$b" -composite \
          -depth 8 -compress none "$1.tmp.tif"
  rm -f poster.ppm
  mv "$1.tmp.tif" "$1"
}
# Two posters 3 degrees wide side by side, at yaw 111 and 119.7, between the
# eighth and the tenth photograph of a turn of fourteen from yaw -90 (at 90
# and 141.4): each is seen by one of them, both by the ninth. cpfind pairs
# the eighth and the tenth by points that put them only 9 degrees off where
# their neighbours do.
world_twice() { posters world-twice.tif 60 111 119.7; }
# A poster beside each side of the gap of a turn of ten with the sixth
# photograph missing (the gap at yaw 180): cpfind pairs the photographs
# either side of the gap, 72 degrees apart.
world_across() { posters world-across.tif 90 160 -160; }

# The world with a sky between two views of the sky row: a sunset's sky over
# the tops of distant ridges (its grain and sensor dust blurred away, the
# ridges left sharp), 26 degrees wide from yaw 35 to 61, put over the tiled
# world down to pitch -16, so that the fifth and the sixth view (at yaw 32 and
# 64) share little but sky.
world_sky() {
  [ -f world-sky.tif ] && return
  world
  echo "bench/autocreate: putting up the sky"
  convert "$walls/sunset_by_Aitzol_Berasategi.jpg" -crop 817x1414+3400+0 +repage -resize '520x900!' sky.ppm
  local top
  top=$(convert sky.ppm -crop 520x1+0+0 -resize '1x1!' -format '%[pixel:p{0,0}]' info:)
  convert sky.ppm -blur 0x4 \( sky.ppm -crop 520x200+0+700 +repage \) -geometry +0+700 -composite \
          -background "$top" -gravity south -extent 520x1300 sky-tall.ppm
  convert world.tif sky-tall.ppm -geometry +4300+1033 -composite -depth 8 -compress none world-sky.tmp.tif
  rm -f sky.ppm sky-tall.ppm
  mv world-sky.tmp.tif world-sky.tif
}

# cut SET WORLD W H LENS FOCAL ORIENTATION TURN "yaw,pitch ..."
# Each view is "yaw,pitch" or "yaw,pitch,roll" (degrees, as an engine script's
# y, p and r); W x H: a photograph as shown; LENS: the degrees across it the set is meant
# to have; FOCAL: the real focal length written in EXIF (mm), "-" for the 35 mm
# equivalent, "none" for no EXIF; ORIENTATION: the EXIF orientation (6 and 8:
# the pixels stored turned, as a camera held upright stores them), one for
# every view or one a view ("1,6,1,1").
# With EXIF the 35 mm equivalent focal length is the whole number a camera
# writes, and the views are cut with the field of view it gives (the frame
# taken as one of the photograph's shape with the 35 mm diagonal), so the EXIF
# says exactly the truth. TURN: full when the views close a full turn, part
# otherwise; a part turn's panorama must span at least the arc the views cover
# (written to set.txt as "arc").
# A set whose EXIF data are wrong in other ways sets, for the call:
# cut_exif_scale (both focal lengths that many times the true ones),
# cut_exif_f35 (the 35 mm value written, "none" for none) and cut_exif_tags
# (more exiftool arguments, the focal-plane resolution).
cut() {
  local set=$1 world=$2 w=$3 h=$4 lens=$5 focal=$6 orient=$7 turn=$8 views=$9
  local fov=$lens f35="" proj=${cut_projection:-0}
  if [ "$proj" != 0 ]; then
    f35=$cut_f35  # a fisheye: the field of view is the lens's, the EXIF what its camera writes
  elif [ "$focal" != none ]; then
    read -r f35 fov < <(awk -v w="$w" -v h="$h" -v v="$lens" 'BEGIN {
      d = 43.2666 * w / sqrt(w * w + h * h); f = int(d / 2 / (sin(v * 3.14159265358979 / 360) / cos(v * 3.14159265358979 / 360)) + 0.5)
      printf "%d %.4f\n", f, 2 * atan2(d / 2, f) * 180 / 3.14159265358979 }')
    [ "$focal" = - ] && focal=$f35
    if [ -n "${cut_exif_scale:-}" ]; then
      f35=$(awk -v f="$f35" -v s="$cut_exif_scale" 'BEGIN { printf "%d", f * s + 0.5 }'); focal=$f35
    fi
    [ -n "${cut_exif_f35:-}" ] && f35=$cut_exif_f35
    [ "$f35" = none ] && f35=""
  fi
  printf 'kind turn\nfov %s\nsize %dx%d\nturn %s\n' "$fov" "$w" "$h" "$turn" > "$set.set.txt"
  [ "$proj" = 0 ] || echo "lens fisheye" >> "$set.set.txt"
  [ "$turn" = full ] || echo "arc $(python3 "$eval_py" --arc "$fov" "$w" "$h" $views)" >> "$set.set.txt"
  mkdir -p "$set"; mv "$set.set.txt" "$set/set.txt"
  [ -f "$set/truth.txt" ] && return
  $world
  local wfile=${world//_/-}.tif k=0 orients
  IFS=, read -r -a orients <<< "$orient"
  echo "bench/autocreate: cutting the set $set"
  rm -f "$set"/IMG_*.jpg "$set/truth.tmp"
  for vp in $views; do
    k=$((k + 1))
    local y p r name pose o=${orients[$(( (k - 1) % ${#orients[@]} ))]} rotate="" sw=$w sh=$h
    IFS=, read -r y p r <<< "$vp"
    r=${r:-0}
    case $o in 6) rotate="-rotate -90"; sw=$h; sh=$w ;; 8) rotate="-rotate 90"; sw=$h; sh=$w ;; esac
    name=$(printf 'IMG_%04d' $k)
    # The world placed so that the camera looks at yaw y, pitch p, level.
    pose=($(python3 "$eval_py" --world-pose "$y" "$p" "$r"))
    printf 'p f%d w%d h%d v%s n"TIFF_m c:NONE" R0 T"UINT8"\nm i2\ni w7200 h3600 f4 v360 y%s p%s r%s n"%s"\n' \
      "$proj" "$w" "$h" "$fov" "${pose[0]}" "${pose[1]}" "${pose[2]}" "$PWD/$wfile" > "$set/cut.pto"
    nona -o "$set/cut" "$set/cut.pto" >/dev/null 2>&1
    # shellcheck disable=SC2086
    convert "$set/cut0000.tif" -alpha off $rotate -quality 92 "$set/$name.jpg"
    rm -f "$set/cut0000.tif"
    if [ "$focal" != none ]; then
      # shellcheck disable=SC2086
      exiftool -q -overwrite_original -Make=Bench -Model=Camera -FocalLength="$focal" ${f35:+-FocalLengthIn35mmFormat="$f35"} \
        -Orientation#="$o" -DateTimeOriginal="2026:01:01 12:00:00" ${cut_lens_model:+-LensModel="$cut_lens_model"} \
        ${cut_exif_tags:-} "$set/$name.jpg"
    fi
    echo "$name $y $p $r $o $sw $sh" >> "$set/truth.tmp"
  done
  rm -f "$set/cut.pto"
  mv "$set/truth.tmp" "$set/truth.txt"
}

# plane W H M: exiftool arguments for the focal-plane resolution (pixels an
# inch) of a W x H photograph's sensor that a crop factor of M gives (the 35
# mm frame's diagonal over the sensor's).
plane() {
  awk -v w="$1" -v h="$2" -v m="$3" 'BEGIN { r = sqrt(w * w + h * h) / (43.2666 / m) * 25.4
    printf "-FocalPlaneXResolution=%.3f -FocalPlaneYResolution=%.3f -FocalPlaneResolutionUnit#=2\n", r, r }'
}

# derive SET FROM N: a set of the first N photographs of another (cut first).
derive() {
  local set=$1 from=$2 n=$3
  mkdir -p "$set"; cp "$from/set.txt" "$set/set.txt"
  [ -f "$set/truth.txt" ] && return
  head -n "$n" "$from/truth.txt" > "$set/truth.tmp"
  local name
  for name in $(awk '{ print $1 }' "$set/truth.tmp"); do cp "$from/$name.jpg" "$set/"; done
  mv "$set/truth.tmp" "$set/truth.txt"
}

# The shift set: 800x600 crops, 500 pixels apart, of one flat picture.
cut_shift() {
  printf 'kind shift\nfov 0\nsize 800x600\nturn part\n' > shift.set.txt
  mkdir -p shift; mv shift.set.txt shift/set.txt
  [ -f shift/truth.txt ] && return
  echo "bench/autocreate: cutting the set shift"
  convert "$walls/picosdeeuropa_by_Aitzol_Berasategi.jpg" -resize 2300x -gravity center -crop 2300x600+0+0 +repage shift/flat.ppm
  rm -f shift/truth.tmp
  local k
  for k in 1 2 3 4; do
    convert shift/flat.ppm -crop "800x600+$(( (k - 1) * 500 ))+0" +repage -quality 92 "shift/$(printf 'IMG_%04d' $k).jpg"
    echo "$(printf 'IMG_%04d' $k) $(( (k - 1) * 500 )) 0" >> shift/truth.tmp
  done
  rm -f shift/flat.ppm
  mv shift/truth.tmp shift/truth.txt
}

# A full turn of n views, step degrees apart, at pitch 0 (yaws in -180..180).
around() { awk -v n="$1" -v s="$2" -v p="${3:-0}" -v o="${4:-0}" 'BEGIN {
  for (k = 0; k < n; k++) { y = o + s * k; while (y > 180) y -= 360; printf "%s,%s ", y, p } }'; }

views_row="-100,0 -60,0 -20,0 20,0 60,0 100,0"
views_tworow=""
for y in -62.5 -37.5 -12.5 12.5 37.5 62.5; do views_tworow+="$y,15 $y,-15 "; done
views_full=$(around 10 36)
views_noexif="-60,0 -20,0 20,0 60,0"
views_wide=$(around 6 60)
views_portrait=$(around 12 30)
views_sphere="$(around 8 45 0) $(around 8 45 45) $(around 8 45 -45) 0,90 0,-90"
views_upright="-90,0 -54,0 -18,0 18,0 54,0 90,0"
views_gap=$(around 10 36 | awk '{ $2 = ""; print }')
views_gap2=$(around 9 40 0 -100 | awk '{ $6 = ""; print }')
views_pattern=$(around 9 40)
views_turned="-45,0 -15,0 15,0 45,0"
views_turned8="-90,0 -45,0 0,0 45,0 90,0"
views_tile=$(around 12 30)
views_scene="-60,0 -20,0 20,0 60,0"
views_portrait14=$(around 14 25.714285714 0 -90)
views_gapseam=$(around 10 36 | awk '{ $6 = ""; print }')
views_skyrow="-96,0 -64,0 -32,0 0,0 32,0 64,0 96,0"
views_fisheye=$(around 4 90)
views_noexif5="-80,0 -40,0 0,0 40,0 80,0"
views_exifrow="-100,0 -60,0 -20,0 20,0 60,0 100,0"
views_exiffull=$(around 9 40)
views_sphere20="$(around 6 60 0) $(around 6 60 45) $(around 6 60 -45) 0,90 0,-90"
views_turn=$(around 9 40)
views_turn7=$(around 9 40 0 7)
views_turn17=$(around 9 40 0 17)
views_wide75="-82.5,0 -27.5,0 27.5,0 82.5,0"
# shot SEED A S VIEWS...: the views off even steps as shooting leaves them
# (autocreate_eval.py --offsets): a tripod head 1.5 degrees in yaw, pitch and
# roll with steps a few degrees uneven, a hand 5.
shot() { python3 "$eval_py" --offsets "$@"; }
tripod() { shot "$1" 1.5 2.5 ${*:2}; }
tripod_turn() { shot "$1" 1.5 0.8 ${*:2}; }
handheld() { shot "$1" 5 5 ${*:2}; }
row_of() { awk -v n="$1" -v s="$2" -v p="${3:-0}" 'BEGIN { for (k = 0; k < n; k++) printf "%s,%s ", (k - (n - 1) / 2) * s, p }'; }
views_croprow=$(tripod 1 $(row_of 6 40))
views_croprow8=$(tripod 2 $(row_of 8 40))
views_croprow3=$(tripod 3 $(row_of 6 40))
views_crop32=$(tripod 4 $(row_of 6 42))
views_row15=$(tripod 5 $(row_of 6 51))
views_row15p=$(tripod 6 $(row_of 8 35))
views_row20=$(tripod 7 $(row_of 6 48))
views_row15w3=$(tripod 8 $(row_of 6 51))
views_tturn=$(tripod_turn 9 $(around 9 40))
views_tturn3=$(tripod_turn 10 $(around 9 40 0 13))
views_tworow250=$(tripod 11 $(row_of 5 48 15) $(row_of 5 48 -15))
views_hand=$(handheld 12 $(row_of 6 40))
views_hand3=$(handheld 13 $(row_of 6 40))
views_exifrowt=$(tripod 14 $(row_of 6 40))

measure() {  # measure LABEL SET DIR PROJECT -- command...
  local label=$1 set=$2 dir=$3 project=$4; shift 5
  local start end status=0
  start=$(date +%s.%N)
  # (time writes "Command exited with non-zero status" above the figure.)
  /usr/bin/time -f "%M" -o "$dir/peak.txt" "$@" > "$dir/log.txt" 2>&1 || status=$?
  end=$(date +%s.%N)
  local quality
  quality=$(python3 "$eval_py" "$set" "$dir/$project" "$status")
  # The control-point distance each side reports at its end: ours the average
  # in its Final/Preview message or in the message that stops it, the chain
  # autooptimiser's last rms.
  local distance
  distance=$( { grep -o 'Average Control Point Distance = [0-9.]*\|control points lie [0-9.]* pixels' "$dir/log.txt" |
                  tail -1 | grep -o '[0-9.]*[0-9]' | awk '{ print $1 " px" }'
                grep -A1 'Average (rms) distance between Controlpoints' "$dir/log.txt" | grep -o '[0-9.eE+-]* units' | tail -1 |
                  awk '{ printf "%.3f (rms)\n", $1 }'; } 2>/dev/null | head -1 || true)
  printf '%-8s %-5s exit %d  %6.1f s  %5d MB  cp distance %s  %s\n' "$set" "$label" "$status" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(( $(tail -1 "$dir/peak.txt" 2>/dev/null || echo 0) / 1024 ))" \
    "${distance:-none}" "$quality"
}

# What cpfind finds in a set when it matches every pair, as ours has it do:
# the pairs listed once, in SET/pairs.txt.
all_pairs() {
  local set=$1
  if [ ! -f "$set/pairs.txt" ]; then
    echo "bench/autocreate: matching every pair of the set $set"
    rm -rf "$set/pairs"; mkdir -p "$set/pairs"
    (cd "$set/pairs" && pto_gen -o all.pto ../IMG_*.jpg && cpfind -o all.pto all.pto) > "$set/pairs/log.txt" 2>&1
    python3 "$eval_py" --pairs "$set" "$set/pairs/all.pto" > "$set/pairs.txt"
  fi
  echo "$set: cpfind on every pair: $(tail -1 "$set/pairs.txt") ($set/pairs.txt)"
}

for set in $sets; do
  case $set in
    row) cut row world 1600 1200 50 - 1 part "$views_row" ;;
    tworow) cut tworow world 4000 3000 50 - 1 part "$views_tworow" ;;
    full) cut full world 2000 1500 60 - 1 full "$views_full" ;;
    noexif) cut noexif world 800 600 60 none 1 part "$views_noexif" ;;
    wide) cut wide world 2100 1400 100 10 1 full "$views_wide" ;;
    portrait) cut portrait world 1500 2000 41 - 1 full "$views_portrait" ;;
    repeat)
      cut repeat world_repeat 2000 1500 60 - 1 full "$views_full"
      all_pairs repeat ;;
    sphere) cut sphere world_caps 1600 1200 82 - 1 full "$views_sphere" ;;
    spherenz) cut sphere world_caps 1600 1200 82 - 1 full "$views_sphere"; derive spherenz sphere 24 ;;
    upright) cut upright world 1200 1600 50 - 6 part "$views_upright" ;;
    upright8) cut upright8 world 1200 1600 50 - 8 part "$views_upright" ;;
    shift) cut_shift ;;
    gap) cut gap world 1600 1200 50 - 1 part "$views_gap" ;;
    gap2) cut gap2 world 1200 900 62 - 1 part "$views_gap2" ;;
    pattern) cut pattern world_pattern 1600 1200 62 - 1 full "$views_pattern"; all_pairs pattern ;;
    turned) cut turned world 800 600 50 - 1,6,1,1 part "$views_turned" ;;
    turned8) cut turned8 world 1200 900 65 - 1,1,1,8,1 part "$views_turned8" ;;
    tile) cut tile world_tile 1600 1067 50.7 - 1 full "$views_tile"; all_pairs tile ;;
    scene) cut_scene ;;
    portrait14) cut portrait14 world_twice 1200 1800 46.4 - 1 full "$views_portrait14" ;;
    gapseam) cut gapseam world_across 1600 1200 50 - 1 part "$views_gapseam" ;;
    skyrow) cut skyrow world_sky 960 720 50 none 1 part "$views_skyrow" ;;
    fisheye)
      cut_projection=3 cut_f35=12 cut_lens_model="Fisheye 8mm F3.5"
      cut fisheye world 1200 800 150 8 1 full "$views_fisheye"
      unset cut_projection cut_f35 cut_lens_model ;;
    noexif5) cut noexif5 world 1000 667 70 none 1 part "$views_noexif5" ;;
    exifrow|exifrow15|exifshort)
      case $set in exifrow) cut_exif_scale=1.3 ;; exifrow15) cut_exif_scale=1.15 ;; *) cut_exif_scale=0.7 ;; esac
      cut "$set" world 1500 1000 60.28 - 1 part "$views_exifrow"
      unset cut_exif_scale ;;
    exiffull) cut_exif_scale=1.3 cut exiffull world 1500 1000 60.28 - 1 full "$views_exiffull"; unset cut_exif_scale ;;
    sphere20) cut sphere20 world_caps 1200 1600 78 - 1 full "$views_sphere20" ;;
    cropturn) cut_exif_f35=32 cut cropturn world2 1500 1000 69.39 20 1 full "$views_turn" ;;
    cropturn2) cut_exif_f35=32 cut cropturn2 world 1500 1000 69.39 20 1 full "$views_turn17" ;;
    fplane) cut_exif_f35=none cut_exif_tags=$(plane 1500 1000 1.6) cut fplane world2 1500 1000 69.39 20 1 full "$views_turn" ;;
    cropplane) cut_exif_f35=32 cut_exif_tags=$(plane 1500 1000 1.3) cut cropplane world2 1500 1000 69.39 20 1 full "$views_turn" ;;
    turn20) cut turn20 world2 1200 900 50 none 1 full "$views_turn" ;;
    turn20b) cut turn20b world2 1200 900 50 none 1 full "$views_turn7" ;;
    turn15) cut turn15 world2 1200 900 47 none 1 full "$views_turn" ;;
    turn25) cut turn25 world2 1200 900 53.3 none 1 full "$views_turn" ;;
    sphere14) cut sphere14 world2_caps 1200 1800 81.2 - 1 full "$views_sphere20" ;;
    wide75) cut wide75 world2 1000 750 75 none 1 part "$views_wide75" ;;
    exiflong) cut_exif_scale=1.5 cut exiflong world2 1500 1000 60.28 - 1 part "$views_exifrow" ;;
    # Shot as tripods and hands leave them (yaw, pitch and roll off even
    # steps): rows whose EXIF data mix in another camera's crop factor, rows
    # without EXIF data at 15 to 20 % overlap, full turns, two rows that do
    # not go all the way round, rows shot by hand; world3's judge what was
    # tuned on the others.
    croprow) cut_exif_f35=32 cut croprow world 900 600 61.93 20 1 part "$views_croprow" ;;
    croprow8) cut_exif_f35=32 cut croprow8 world2 900 600 61.93 20 1 part "$views_croprow8" ;;
    croprow3) cut_exif_f35=32 cut croprow3 world3 900 600 61.93 20 1 part "$views_croprow3" ;;
    crop32) cut_exif_f35=32 cut crop32 world2 900 600 61.93 20 1 part "$views_crop32" ;;
    row15) cut row15 world2 900 600 60 none 1 part "$views_row15" ;;
    row15p) cut row15p world 600 900 41.1 none 1 part "$views_row15p" ;;
    row20) cut row20 world3 900 600 60 none 1 part "$views_row20" ;;
    row15w3) cut row15w3 world3 900 600 60 none 1 part "$views_row15w3" ;;
    tturn) cut tturn world2 800 533 50 none 1 full "$views_tturn" ;;
    tturn3) cut tturn3 world3 800 533 50 none 1 full "$views_tturn3" ;;
    tworow250) cut tworow250 world2 900 600 60 none 1 part "$views_tworow250" ;;
    hand) cut hand world 1000 667 60 - 1 part "$views_hand" ;;
    hand3) cut hand3 world3 900 600 60 none 1 part "$views_hand3" ;;
    exifrowt) cut exifrowt world3 1000 667 60 - 1 part "$views_exifrowt" ;;
    *) echo "bench/autocreate: unknown set $set"; exit 1 ;;
  esac
done

# Ours finds cpfind through a recorder first on its PATH: cpfind itself, and
# a copy of the answer it gave (SET/oursN/answer.pto). The debug log of the
# run is SET/oursN/tmp/qrv_log.txt.
mkdir -p recorder
printf '#!/bin/sh\n%s "$@"; status=$?\nout=; prev=\nfor a in "$@"; do [ "$prev" = -o ] && out=$a; prev=$a; done\n[ -n "$out" ] && [ -n "${BENCH_ANSWER:-}" ] && cp "$out" "$BENCH_ANSWER"\nexit $status\n' \
  "$(command -v cpfind)" > "recorder/cpfind.$$"
chmod +x "recorder/cpfind.$$"
mv "recorder/cpfind.$$" recorder/cpfind  # whole at every moment: runs of other sets may be using it

for run in $(seq 1 "$runs"); do
  for set in $sets; do
    first=$(ls "$set"/IMG_*.jpg | head -1); last=$(ls "$set"/IMG_*.jpg | tail -1)
    base="$(basename "$first" .jpg)-$(basename "$last" .jpg)"
    # Ours, with a configuration of its own and no settings file.
    ours="$set/ours$run"; rm -rf "$ours"; mkdir -p "$ours/config" "$ours/tmp"; cp "$set"/IMG_*.jpg "$ours/"
    measure ours "$set" "$ours" "$base.cvn" -- env XDG_CONFIG_HOME="$PWD/$ours/config" QT_QPA_PLATFORM=offscreen \
      PATH="$PWD/recorder:$PATH" BENCH_ANSWER="$PWD/$ours/answer.pto" TMPDIR="$PWD/$ours/tmp" QRV_DEBUG=1 \
      "$bin/corvdesk" /nodisplay /autocreate "$PWD/$ours/$(basename "$first")" - "$PWD/$ours/$(basename "$last")"
    # The chain.
    [ "$run" -le "${CHAIN_RUNS:-$runs}" ] || continue
    chain="$set/chain$run"; rm -rf "$chain"; mkdir -p "$chain"; cp "$set"/IMG_*.jpg "$chain/"
    measure chain "$set" "$chain" p.pto -- bash -c 'cd "$1" && pto_gen -o p.pto IMG_*.jpg && cpfind --multirow -o p.pto p.pto &&
      cpclean -o p.pto p.pto && autooptimiser -a -m -l -s -o p.pto p.pto &&
      pano_modify --canvas=AUTO --crop=AUTO -o p.pto p.pto && hugin_executor --stitching --prefix=pano p.pto' _ "$chain"
  done
done
