#!/usr/bin/env python3
"""autocreate_eval.py SETDIR PROJECT [hfov]: compares the image orientations of
a project (.cvn of corvdesk, or .pto of the Hugin chain) with the truth of a
set made by bench/autocreate.sh: the worst error of the relative turn between
neighbouring photographs (their axes less than a field of view apart), the
tilt of the horizon (the best whole-panorama turn onto the truth), the field
of view, the number of control points kept, and the panorama's size as made
(its crop when one is set)."""
import math, re, sys, os

def rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    if axis == 'y':   # yaw: about the vertical axis
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    if axis == 'x':   # pitch
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]  # roll about the view axis

def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def tr(a): return [[a[j][i] for j in range(3)] for i in range(3)]
def angle(m):
    c = max(-1.0, min(1.0, (m[0][0] + m[1][1] + m[2][2] - 1) / 2))
    return math.degrees(math.acos(c))

def R(y, p, r, rs):
    d = math.radians
    return mul(mul(rot('y', d(y)), rot('x', d(p))), rot('z', rs * d(r)))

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

def read_project(path):
    text = open(path, errors='replace').read().replace('\r', '')
    names, poses = [], []
    if path.endswith('.pto'):
        for line in text.split('\n'):
            if line.startswith('i '):
                f = dict((t[0], t[1:]) for t in line.split()[1:] if t and t[0] in 'ypr' and not t.startswith('n'))
                v = re.search(r' v([-0-9.e]+)', line)
                n = re.search(r' n"([^"]*)"', line).group(1)
                names.append(os.path.basename(n)); poses.append((float(f['y']), float(f['p']), float(f['r']), float(v.group(1)) if v else None))
    else:
        for line in text.split('\n'):
            m = re.match(r'#-imgfile .*"([^"]*)"', line)
            if m: names.append(os.path.basename(m.group(1)))
            if line.startswith('o '):
                vals = {}
                for t in line.split()[1:]:
                    if t[0] in 'ypr' and t[0] not in vals:
                        try: vals[t[0]] = float(t[1:])
                        except ValueError: pass
                v = re.search(r' v([-0-9.e]+)', line)
                poses.append((vals.get('y', 0), vals.get('p', 0), vals.get('r', 0), float(v.group(1)) if v else None))
    points = sum(1 for line in text.split('\n') if line.startswith('c '))
    # The panorama's size as made: the canvas, or its crop when one is set.
    size = (0, 0)
    for line in text.split('\n'):
        if line.startswith('p '):
            w = re.search(r' w(\d+)', line); h = re.search(r' h(\d+)', line)
            if w and h: size = (int(w.group(1)), int(h.group(1)))
            s = re.search(r' S(\d+),(\d+),(\d+),(\d+)', line)
            if s:
                l, r, t, b = map(int, s.groups())
                size = (r - l, b - t)
    return names, poses, points, size

def main():
    set_dir, project = sys.argv[1], sys.argv[2]
    hfov = float(sys.argv[3]) if len(sys.argv) > 3 else None
    truth = {}
    for line in open(os.path.join(set_dir, 'truth.txt')):
        n, y, p = line.split(); truth[n] = (float(y), float(p))
    names, poses, points, size = read_project(project)
    keys = [os.path.splitext(n)[0] for n in names]
    best = None
    for rs in (1, -1):
        Rt = [R(truth[k][0], truth[k][1], 0, 1) for k in keys]
        Rr = [R(y, p, r, rs) for (y, p, r, v) in poses]
        worst = 0.0
        for i in range(len(keys)):
            for j in range(i + 1, len(keys)):
                axis_angle = angle(mul(tr(Rt[i]), Rt[j]))
                if hfov and axis_angle > hfov * 0.95: continue
                err = angle(mul(tr(mul(tr(Rt[i]), Rt[j])), mul(tr(Rr[i]), Rr[j])))
                worst = max(worst, err)
        M = [[0.0] * 3 for _ in range(3)]
        for a, b in zip(Rt, Rr):
            P = mul(a, tr(b))
            M = [[M[i][j] + P[i][j] for j in range(3)] for i in range(3)]
        G = polar(M)
        up = [G[0][1], G[1][1], G[2][1]]
        tilt = math.degrees(math.acos(max(-1, min(1, up[1]))))
        if best is None or worst < best[0]: best = (worst, tilt, rs)
    fovs = [v for (_, _, _, v) in poses if v is not None]
    fov = fovs[0] if fovs else float('nan')
    print("images %d  worst step error %.3f deg  tilt %.2f deg  fov %.2f  points %d  panorama %dx%d" % (len(keys), best[0], best[1], fov, points, size[0], size[1]))

main()
