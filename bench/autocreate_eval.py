#!/usr/bin/env python3
"""Scores a project against the truth of a set made by bench/autocreate.sh.

  autocreate_eval.py SETDIR PROJECT [EXIT]   one line of figures and a verdict
  autocreate_eval.py --pairs SETDIR PROJECT  the image pairs holding points, and
                                             which of them cannot overlap
  autocreate_eval.py --arc FOV W H Y,P ...   the arc of yaw (degrees) that views
                                             of that lens and size cover
  autocreate_eval.py --world-pose Y P [R]    the pose that gives the world (an
                                             equirectangular input) for nona to
                                             cut the view of a camera at Y P R
  autocreate_eval.py --offsets SEED A S Y,P ...
                                             the views as a hand shoots them: each
                                             yaw, pitch and roll off by up to A
                                             degrees, each step between yaws off by
                                             up to S more (Y,P,R lines, seeded)

PROJECT is a .cvn of corvdesk or a .pto of the Hugin chain; it may be missing
(a run that saved none). The line: the images placed, the worst error of the
relative turn between neighbouring photographs (their axes less than a field of
view apart), the tilt (the best whole-panorama turn onto the truth, how far it
tips the vertical), the field of view across the photograph as shown (of the
photograph furthest from the truth), the
panorama's span (the p line's v for cylindrical and equirectangular
panoramas), the control points kept, how many of them are false (the truth
puts the point's partner more than 10 pixels from where it is) and how many of
those join photographs whose frames cannot meet at all, the panorama's size as
made (its crop when one is set), for corvdesk's projects the reference image
and the image(s) the optimizer line holds fixed (1-based; they must agree),
and a verdict: right, WRONG (and why) for a run that exited 0, failed for one
that did not; for the shift set only a refusal is right, and a refusal is
right where every point kept is false. Right: every
photograph placed, the worst step at most 0.5 degrees, the tilt at most 1
degree of the level the photographs' own horizontal axes give (the true
horizon where they were shot level), the field of view within 3%, 360 degrees for a full turn (for a part
turn at least the arc its photographs cover), and the reference image the one
held fixed.

Orientations: yaw, pitch and roll are the Panorama Tools angles of both
project formats; an image at (y, p, r) turns directions of its own frame
(x right, y down, z forward) by R = Ry(y) Rx(p) Rz(r), a positive roll turning
the photograph clockwise. The cut views agree with this exactly (a view cut
with the pose from --world-pose equals one cut from the world turned by yaw
first and then pitched).

Upright photographs: both sides keep the file's pixels as stored (landscape)
and give the image the camera's quarter turn as a roll: pto_gen sets r from
the EXIF orientation, corvdesk keeps the orientation in the "#-imgfile" line
and starts the roll at it. The pose of the stored pixels is turned back by the
orientation to the pose of the photograph as shown, and that is compared with
the truth; a side that turned the pixels itself (its size is the shown one)
is taken as it is. So a roll of 90 that only records the orientation is no
error, and a photograph placed on its side is one.

The set's own facts are in SETDIR/set.txt (kind: turn or shift; fov: the
true field of view across a photograph as shown; size: a photograph's size as
shown; turn: full when the photographs close a full turn; arc: for a part
turn, the degrees of yaw its photographs cover) and the truth in
SETDIR/truth.txt: one line a photograph, "name yaw pitch roll [orientation
stored-width stored-height]" (older sets: "name yaw pitch"); "lens fisheye"
marks a set taken through a full-frame fisheye, for which only a refusal is
right (nothing tells a rectilinear lens from it but the lens model); a shift set
("kind shift") has "name x y", its place in the flat picture."""
import math, os, re, sys

RIGHT_STEP = 0.5    # worst neighbour step (degrees) of a right panorama
RIGHT_TILT = 1.0    # tilt (degrees)
RIGHT_FOV = 0.03    # share of the true field of view

def rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    if axis == 'y':   # yaw: about the vertical axis
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    if axis == 'x':   # pitch
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]  # roll about the view axis

def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def tr(a): return [[a[j][i] for j in range(3)] for i in range(3)]
def apply(m, v): return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]
def angle(m):
    c = max(-1.0, min(1.0, (m[0][0] + m[1][1] + m[2][2] - 1) / 2))
    return math.degrees(math.acos(c))

def R(y, p, r):
    d = math.radians
    return mul(mul(rot('y', d(y)), rot('x', d(p))), rot('z', d(r)))

def angles(m):
    """(y, p, r) with R(y, p, r) == m."""
    p = -math.asin(max(-1.0, min(1.0, m[1][2])))
    if abs(m[1][2]) > 1 - 1e-12:   # straight up or down: the roll is folded into the yaw
        y, r = math.atan2(-m[2][0], m[0][0]), 0.0
    else:
        y, r = math.atan2(m[0][2], m[2][2]), math.atan2(m[1][0], m[1][1])
    return tuple(math.degrees(a) for a in (y, p, r))

def inv3(m):
    a, b, c = m[0]; d, e, f = m[1]; g, h, i = m[2]
    det = a*(e*i-f*h) - b*(d*i-f*g) + c*(d*h-e*g)
    return [[(e*i-f*h)/det, (c*h-b*i)/det, (b*f-c*e)/det],
            [(f*g-d*i)/det, (a*i-c*g)/det, (c*d-a*f)/det],
            [(d*h-e*g)/det, (b*g-a*h)/det, (a*e-b*d)/det]]

def polar(m):
    for _ in range(50):
        it = tr(inv3(m))
        m = [[(m[i][j] + it[i][j]) / 2 for j in range(3)] for i in range(3)]
    return m

ORIENTATION_ROLL = {3: 180.0, 6: 90.0, 8: -90.0}

def read_set(set_dir):
    facts = {'kind': 'turn', 'turn': 'part'}
    path = os.path.join(set_dir, 'set.txt')
    if os.path.exists(path):
        for line in open(path):
            if line.strip():
                k, v = line.split(None, 1); facts[k] = v.strip()
    truth = {}
    for line in open(os.path.join(set_dir, 'truth.txt')):
        f = line.split()
        if not f: continue
        if facts['kind'] == 'shift':
            truth[f[0]] = None
            continue
        y, p = float(f[1]), float(f[2])
        r = float(f[3]) if len(f) > 3 else 0.0
        o = int(f[4]) if len(f) > 4 else 1
        stored = (int(f[5]), int(f[6])) if len(f) > 6 else None
        truth[f[0]] = (y, p, r, o, stored)
    return facts, truth

def read_project(path):
    """Images (name, (y, p, r), fov or None, (w, h)), control points
    (n, N, x, y, X, Y), and the panorama: the p line's projection, field of
    view and size (crop when set), the reference image and the images the v
    line holds fixed (1-based; corvdesk's projects only)."""
    text = open(path, errors='replace').read().replace('\r', '')
    images, pairs = [], []
    pending = None
    for line in text.split('\n'):
        if path.endswith('.pto') and line.startswith('i '):
            f = {}
            for t in line.split()[1:]:
                if t[:1] in 'ypr' and not t.startswith('n'):
                    try: f[t[0]] = float(t[1:])
                    except ValueError: pass
            v = re.search(r' v([-0-9.e]+)(?= |$)', line)
            w = re.search(r' w(\d+)', line); h = re.search(r' h(\d+)', line)
            n = re.search(r' n"([^"]*)"', line).group(1)
            images.append((os.path.basename(n), (f.get('y', 0), f.get('p', 0), f.get('r', 0)),
                           float(v.group(1)) if v else None, (int(w.group(1)), int(h.group(1)))))
        m = re.match(r'#-imgfile (\d+) (\d+) .*"([^"]*)"', line)
        if m:
            pending = (os.path.basename(m.group(3)), (int(m.group(1)), int(m.group(2))))
        if line.startswith('o ') and pending:
            vals = {}
            for t in line.split()[1:]:
                if t[0] in 'ypr' and t[0] not in vals:
                    try: vals[t[0]] = float(t[1:])
                    except ValueError: pass
            v = re.search(r' v([-0-9.e]+)(?= |$)', line)
            images.append((pending[0], (vals.get('y', 0), vals.get('p', 0), vals.get('r', 0)),
                           float(v.group(1)) if v else None, pending[1]))
            pending = None
        if line.startswith('c '):
            v = dict((t[0], t[1:]) for t in line.split()[1:] if t[:1] in 'nNxyXY')
            try:
                pairs.append((int(v['n']), int(v['N']), float(v['x']), float(v['y']), float(v['X']), float(v['Y'])))
            except (KeyError, ValueError):
                pass
    pano = {'f': None, 'v': None, 'size': (0, 0), 'ref': None, 'fixed': None}
    for line in text.split('\n'):
        m = re.match(r'#-ReferenceImage (\d+)', line)
        if m: pano['ref'] = int(m.group(1))
        if line.startswith('v ') and not path.endswith('.pto'):
            moved = set(int(t[1:]) for t in line.split()[1:] if t[0] in 'ypr' and t[1:].isdigit())
            pano['fixed'] = [i + 1 for i in range(len(images)) if i not in moved]
        if line.startswith('p '):
            f = re.search(r' f(\d+)', line); v = re.search(r' v([-0-9.e]+)', line)
            w = re.search(r' w(\d+)', line); h = re.search(r' h(\d+)', line)
            if f: pano['f'] = int(f.group(1))
            if v: pano['v'] = float(v.group(1))
            if w and h: pano['size'] = (int(w.group(1)), int(h.group(1)))
            s = re.search(r' S(\d+),(\d+),(\d+),(\d+)', line)
            if s:
                l, r, t, b = map(int, s.groups())
                pano['size'] = (r - l, b - t)
    return images, pairs, pano

def shown_pose(truth_entry, pose, size):
    """The rotation of the photograph as shown, from a project's pose of the image."""
    y, p, r = pose
    m = R(y, p, r)
    o, stored = truth_entry[3], truth_entry[4]
    turn = ORIENTATION_ROLL.get(o, 0.0)
    if turn and not (stored and abs(turn) == 90 and size == (stored[1], stored[0])):
        m = mul(m, rot('z', math.radians(-turn)))
    return m

def shown_fov(truth_entry, fov, size):
    """A project's field of view across the photograph as shown."""
    o, stored = truth_entry[3], truth_entry[4]
    if fov is None or abs(ORIENTATION_ROLL.get(o, 0.0)) != 90 or not stored or size != stored:
        return fov
    w, h = size
    return math.degrees(2 * math.atan(math.tan(math.radians(fov) / 2) * h / w))

def frames(facts, truth, keys):
    """The true rotation, half-width and half-height (tangents) of each photograph as shown."""
    w, h = map(int, facts['size'].split('x'))
    tx = math.tan(math.radians(float(facts['fov'])) / 2)
    return [(R(*truth[k][:3]), tx, tx * h / w) for k in keys]

def can_meet(a, b):
    """Whether two frames overlap at all: a point of either one's grid inside the other."""
    n = 24
    for (Ra, ax, ay), (Rb, bx, by) in ((a, b), (b, a)):
        M = mul(tr(Rb), Ra)
        for i in range(n + 1):
            for j in range(n + 1):
                d = apply(M, [ax * (2 * i / n - 1), ay * (2 * j / n - 1), 1.0])
                if d[2] > 0 and abs(d[0] / d[2]) <= bx and abs(d[1] / d[2]) <= by:
                    return True
    return False

FALSE_POINT = 10.0  # pixels (as shown) between a point's partner and where the truth puts it

def false_points(facts, truth, images, points):
    """The control points the truth does not bear out: (a, b, meet) for each,
    a < b the images, meet whether their frames overlap at all."""
    keys = [os.path.splitext(n)[0] for (n, _, _, _) in images]
    if facts['kind'] == 'shift' or facts.get('lens') == 'fisheye' or not keys or any(k not in truth for k in keys):
        return []  # (the truth's pixels are those of a rectilinear lens)
    w, h = map(int, facts['size'].split('x'))
    f = w / 2 / math.tan(math.radians(float(facts['fov'])) / 2)
    Rt = [R(*truth[k][:3]) for k in keys]

    def shown(k, x, y):
        """A point of the stored pixels in the photograph as shown."""
        o, stored = truth[k][3], truth[k][4]
        if o == 6 and stored: return stored[1] - y, x
        if o == 8 and stored: return y, stored[0] - x
        if o == 3 and stored: return stored[0] - x, stored[1] - y
        return x, y

    out, meets = [], {}
    for (i, j, x, y, X, Y) in points:
        if i >= len(keys) or j >= len(keys) or i == j: continue
        x, y = shown(keys[i], x, y); X, Y = shown(keys[j], X, Y)
        d = apply(mul(tr(Rt[j]), Rt[i]), [x - w / 2, y - h / 2, f])
        miss = float('inf') if d[2] <= 0 else math.hypot(f * d[0] / d[2] + w / 2 - X, f * d[1] / d[2] + h / 2 - Y)
        if miss > FALSE_POINT:
            a, b = min(i, j), max(i, j)
            if (a, b) not in meets: meets[(a, b)] = can_meet(*(frames(facts, truth, [keys[a], keys[b]])))
            out.append((a, b, meets[(a, b)]))
    return out

def axes_level(rotations):
    """The up direction most nearly at right angles to the photographs'
    horizontal axes (the smallest eigenvector of the sum of their outer
    products), on the side of the world's up (y)."""
    A = [[0.0] * 3 for _ in range(3)]
    for Rk in rotations:
        h = [Rk[0][0], Rk[1][0], Rk[2][0]]
        for i in range(3):
            for j in range(3): A[i][j] += h[i] * h[j]
    shift = sum(A[i][i] for i in range(3)) + 1.0
    B = [[(shift if i == j else 0.0) - A[i][j] for j in range(3)] for i in range(3)]
    v = [0.0, 1.0, 0.0]
    for _ in range(500):
        w = apply(B, v)
        n = math.sqrt(sum(x * x for x in w))
        v = [x / n for x in w]
    return v if v[1] >= 0 else [-x for x in v]

def score(facts, truth, images):
    keys = [os.path.splitext(n)[0] for (n, _, _, _) in images]
    Rt = [R(truth[k][0], truth[k][1], truth[k][2]) for k in keys]
    Rr = [shown_pose(truth[k], pose, size) for k, (_, pose, _, size) in zip(keys, images)]
    hfov = float(facts['fov'])
    worst = 0.0
    for i in range(len(keys)):
        for j in range(i + 1, len(keys)):
            if angle(mul(tr(Rt[i]), Rt[j])) > hfov * 0.95: continue
            worst = max(worst, angle(mul(tr(mul(tr(Rt[i]), Rt[j])), mul(tr(Rr[i]), Rr[j]))))
    M = [[0.0] * 3 for _ in range(3)]
    for a, b in zip(Rt, Rr):
        P = mul(a, tr(b))
        M = [[M[i][j] + P[i][j] for j in range(3)] for i in range(3)]
    G = polar(M)
    tilt = math.degrees(math.acos(max(-1, min(1, G[1][1]))))
    # The level the photographs' own horizontal axes give: shot off level (a
    # tripod's or a hand's roll), no program that does not read the picture
    # can find the true horizon better than the direction most nearly at right
    # angles to all of them; the horizon is judged against that.
    up = axes_level(Rt)
    vertical = [G[0][1], G[1][1], G[2][1]]
    off_level = math.degrees(math.acos(max(-1, min(1, abs(sum(u * v for u, v in zip(up, vertical)))))))
    fovs = [shown_fov(truth[k], v, size) for k, (_, _, v, size) in zip(keys, images) if v is not None]
    # The field of view furthest from the truth (each photograph's, as shown).
    truth_fov = float(facts['fov'])
    return worst, tilt, (max(fovs, key=lambda f: abs(f - truth_fov)) if fovs else None), off_level

def evaluate(set_dir, project, status):
    facts, truth = read_set(set_dir)
    shift = facts['kind'] == 'shift'
    # A fisheye set is made right only with the fisheye it was taken with:
    # with no lens type to go by, refusing it is right.
    refuse = shift or facts.get('lens') == 'fisheye'
    if not os.path.exists(project):
        verdict = 'right (refused)' if refuse and status != 0 else ('failed' if status != 0 else 'WRONG: no project')
        return 'no project  %s' % verdict
    images, pairs, pano = read_project(project)
    keys = [os.path.splitext(n)[0] for (n, _, _, _) in images]
    missing = [k for k in truth if k not in keys]
    parts = ['images %d' % len(images)]
    problems = []
    fov = None
    if not shift and images and all(k in truth for k in keys):
        worst, tilt, fov, off_level = score(facts, truth, images)
        parts.append('step %.3f  tilt %.2f' % (worst, tilt))
        if abs(off_level - tilt) > 0.005: parts.append('(%.2f off the photographs\' level)' % off_level)
        if worst > RIGHT_STEP: problems.append('step %.2f' % worst)
        if off_level > RIGHT_TILT: problems.append('tilt %.1f' % off_level)
        if fov is not None and abs(fov - float(facts['fov'])) > RIGHT_FOV * float(facts['fov']):
            problems.append('fov %.2f (truth %.2f)' % (fov, float(facts['fov'])))
    else:
        fovs = [v for (_, _, v, _) in images if v is not None]
        fov = fovs[0] if fovs else None
        parts.append('step -  tilt -')
    parts.append('fov %s' % ('%.2f' % fov if fov is not None else '-'))
    span = pano['v'] if pano['f'] in (1, 2) else None
    parts.append('span %s' % ('%g' % span if span is not None else '-'))
    if facts['turn'] == 'full' and (span is None or span < 359.5):
        problems.append('span %s, not 360' % ('%g' % span if span is not None else '-'))
    # (less the share of a field of view a right lens may be off by; the
    # panorama's degrees are its lens's, which draws the photographs and the
    # span between them alike)
    scale = float(facts['fov']) / fov if fov and abs(fov - float(facts['fov'])) <= RIGHT_FOV * float(facts['fov']) else 1.0
    if facts['turn'] != 'full' and 'arc' in facts and span is not None and \
            span * scale < float(facts['arc']) - max(0.5, RIGHT_FOV * float(facts['fov'])):
        problems.append('span %g, the photographs cover %s' % (span, facts['arc']))
    fp = false_points(facts, truth, images, pairs)
    apart = set((a, b) for (a, b, meet) in fp if not meet)
    if fp:
        parts.append('points %d (%d false, %d of them in %d pair(s) that cannot overlap)' %
                     (len(pairs), len(fp), sum(1 for (_, _, meet) in fp if not meet), len(apart)))
    else:
        parts.append('points %d (none false)' % len(pairs))
    parts.append('panorama %dx%d' % pano['size'])
    if pano['ref'] is not None and pano['fixed'] is not None:
        parts.append('reference %d fixed %s' % (pano['ref'], ','.join(map(str, pano['fixed'])) or 'none'))
        if pano['fixed'] != [pano['ref']]:
            problems.append('reference image %d, held fixed %s' % (pano['ref'], ','.join(map(str, pano['fixed'])) or 'none'))
    if missing: problems.append('%d photographs left out' % len(missing))
    if status != 0:
        # A refusal is right for a shift, and where every point the finder
        # gave is false: no panorama can be made from them.
        verdict = 'right (refused)' if refuse or (pairs and len(fp) == len(pairs)) else 'failed'
    elif shift:
        verdict = 'WRONG: exit 0 on photographs related by a shift'
    else:
        verdict = 'WRONG: ' + ', '.join(problems) if problems else 'right'
    return '  '.join(parts) + '  ' + verdict

def list_pairs(set_dir, project):
    facts, truth = read_set(set_dir)
    images, points, _ = read_project(project)
    keys = [os.path.splitext(n)[0] for (n, _, _, _) in images]
    fr = frames(facts, truth, keys)
    count, wrong = {}, {}
    for (i, j, _, _, _, _) in points:
        a, b = min(i, j), max(i, j)
        count[(a, b)] = count.get((a, b), 0) + 1
    for (a, b, _) in false_points(facts, truth, images, points):
        wrong[(a, b)] = wrong.get((a, b), 0) + 1
    apart = 0
    for (a, b), n in sorted(count.items()):
        meet = can_meet(fr[a], fr[b])
        if not meet: apart += 1
        print('%s - %s  %3d points (%3d false)  axes %5.1f deg apart  %s' %
              (keys[a], keys[b], n, wrong.get((a, b), 0), angle(mul(tr(fr[a][0]), fr[b][0])),
               'overlap' if meet else 'FALSE PAIR: the frames cannot meet'))
    print('%d pairs with %d points, %d false points; %d pairs cannot overlap' %
          (len(count), len(points), sum(wrong.values()), apart))

def arc(fov, w, h, views):
    """The degrees of yaw that level rectilinear views (yaw, pitch) cover: 360
    less the widest gap between them."""
    tx = math.tan(math.radians(fov) / 2); ty = tx * h / w
    spans = []
    for v in views:
        y, p = map(float, v.split(',')[:2])
        r = float(v.split(',')[2]) if v.count(',') > 1 else 0.0
        Rv = R(y, p, r)
        yaws = []
        n = 16
        for i in range(n + 1):
            for (a, b) in ((2 * i / n - 1, -1), (2 * i / n - 1, 1), (-1, 2 * i / n - 1), (1, 2 * i / n - 1)):
                d = apply(Rv, [tx * a, ty * b, 1.0])
                yaws.append(math.degrees(math.atan2(d[0], d[2])))
        c = y
        rel = [((t - c + 180) % 360) - 180 for t in yaws]
        spans.append((c + min(rel), c + max(rel)))
    if any(b - a >= 360 for a, b in spans): return 360.0
    ends = sorted(((a % 360), (a % 360) + (b - a)) for a, b in spans)
    widest, reach = 0.0, ends[0][1]
    for a, b in ends[1:] + [(ends[0][0] + 360, ends[0][1] + 360)]:
        widest = max(widest, a - reach)
        reach = max(reach, b)
    return 360.0 - widest

def offsets(seed, amplitude, uneven, views):
    """The views off even steps as a tripod head or a hand leaves them: the
    drift of the steps adds up along the row (up to `uneven` each), and each
    view is off on its own by up to `amplitude` in yaw, pitch and roll."""
    import random
    rnd = random.Random(seed)
    drift, out = 0.0, []
    for k, v in enumerate(views):
        y, p = map(float, v.split(',')[:2])
        if k > 0: drift += rnd.uniform(-uneven, uneven)
        off = [rnd.uniform(-amplitude, amplitude) for _ in range(3)]
        yaw = (y + drift + off[0] + 180) % 360 - 180
        pitch = max(-90.0, min(90.0, p + off[1]))
        out.append('%.5f,%.5f,%.5f' % (yaw, pitch, off[2]))
    return out

def main():
    a = sys.argv[1:]
    if a and a[0] == '--offsets':
        print(' '.join(offsets(int(a[1]), float(a[2]), float(a[3]), a[4:])))
        return
    if a and a[0] == '--arc':
        print('%.1f' % arc(float(a[1]), int(a[2]), int(a[3]), a[4:]))
    elif a and a[0] == '--world-pose':
        Y, P = float(a[1]), float(a[2]); Rl = float(a[3]) if len(a) > 3 else 0.0
        print('%.6f %.6f %.6f' % angles(tr(R(Y, P, Rl))))
    elif a and a[0] == '--pairs':
        list_pairs(a[1], a[2])
    else:
        print(evaluate(a[0], a[1], int(a[2]) if len(a) > 2 else 0))

main()
