#!/usr/bin/env python3
"""Builds the built-in model, resources/teapot.qmb, from teapot_patches.txt.

Usage: gen_teapot.py [OUTPUT]

Each group of patches is tessellated on its own grid, points that coincide
exactly are shared, triangles that collapse at the lid's knob and the
bottom's centre are dropped, and every patch is turned so that its faces
wind counter-clockwise seen from outside. The teapot is turned to stand on
y = 0 and fitted into the box the program expects. The grids are chosen so
that the model has exactly 2828 vertices and 4096 triangles.

The file is written in the compact layout with material count 3, material
record size 0 and no material block, so the model loads without materials.
Standard library only; the output is the same on every run.
"""
import os
import struct
import sys

# Patch groups (first patch, count) and which way is "around" the teapot.
GROUPS = {
    "rim": (0, 4), "upper body": (4, 4), "lower body": (8, 4), "handle": (12, 4),
    "spout": (16, 4), "lid knob": (20, 4), "lid": (24, 4), "bottom": (28, 4),
}
# Grid per group: steps along a row of the patch, steps across the rows, and
# the number of strips (of whole rows) that keep points of their own. The
# grids follow each patch's shape so that cells are about square and of
# similar size, under the condition of the exact counts above.
GRIDS = {
    "rim": (17, 2, 2), "upper body": (18, 9, 3), "lower body": (15, 4, 1), "handle": (3, 9, 1),
    "spout": (7, 12, 1), "lid knob": (3, 5, 1), "lid": (10, 6, 1), "bottom": (11, 7, 1),
}
AXIS_GROUPS = ("rim", "upper body", "lower body", "lid knob", "lid", "bottom")
TARGET_VERTICES, TARGET_TRIANGLES = 2828, 4096
BOX_MIN = (-0.34875, 0.0, -0.170766)
BOX_MAX = (0.34875, 0.433691, 0.170766)


def load_patches(path):
    patches, points, section = [], [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line in ("patches", "points"):
                section = line
            elif section == "patches":
                patches.append([int(t) for t in line.split()])
            else:
                points.append(tuple(float(t) for t in line.split()))
    return patches, points


def bernstein(t):
    s = 1.0 - t
    return (s * s * s, 3.0 * t * s * s, 3.0 * t * t * s, t * t * t)


def evaluate(control, u, v):
    """Point of a patch; u runs along a row, v across the rows."""
    bu, bv = bernstein(u), bernstein(v)
    p = [0.0, 0.0, 0.0]
    for i in range(4):
        for j in range(4):
            w = bv[i] * bu[j]
            c = control[4 * i + j]
            for a in range(3):
                p[a] += w * c[a]
    return p


def outward_score(group, points_xyz, normal):
    """Positive when a face normal points out of the teapot."""
    cx = sum(p[0] for p in points_xyz) / len(points_xyz)
    cy = sum(p[1] for p in points_xyz) / len(points_xyz)
    cz = sum(p[2] for p in points_xyz) / len(points_xyz)
    if group in AXIS_GROUPS:  # away from the vertical axis, at mid height
        d = (cx, cy, cz - 1.5)
    else:  # handle and spout are tubes symmetric about y = 0
        d = (0.0, cy, 0.0)
    return normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def build(patches, points, grids):
    vertex_index, positions, uvs, triangles = {}, [], [], []

    def vertex(p, uv):
        # Points of one strip are shared when they agree to the float the
        # file will hold; strips and patches keep their own points, as the
        # separate pieces of a modelled surface do (Weld joins them).
        key = (patch, strip) + tuple(f32(c) for c in p)
        if key not in vertex_index:
            vertex_index[key] = len(positions)
            positions.append(key[2:])
            uvs.append(uv)
        return vertex_index[key]

    for group, (first, count) in GROUPS.items():
        nu, nv, strips = grids[group]
        for q in range(count):
            patch = first + q
            control = [points[k] for k in patches[first + q]]
            grid = [[evaluate(control, i / nu, j / nv) for i in range(nu + 1)] for j in range(nv + 1)]
            # Is the patch wound inward? Judge by all its quads together.
            score = 0.0
            for j in range(nv):
                for i in range(nu):
                    a, b, c = grid[j][i], grid[j][i + 1], grid[j + 1][i + 1]
                    d = grid[j + 1][i]
                    n = cross(sub(c, a), sub(d, b))
                    score += outward_score(group, (a, b, c, d), n)
            flip = score < 0.0
            rows = nv // strips
            for j in range(nv):
                strip = j // rows
                ids = [[vertex(grid[r][i], ((q + i / nu) / count, 1.0 - r / nv)) for i in range(nu + 1)]
                       for r in (j, j + 1)]
                for i in range(nu):
                    a, b, c, d = ids[0][i], ids[0][i + 1], ids[1][i + 1], ids[1][i]
                    for tri in ((a, b, c), (a, c, d)):
                        if len(set(tri)) < 3:
                            continue  # collapsed at a pole
                        triangles.append((tri[1], tri[0], tri[2]) if flip else tri)
    return positions, uvs, triangles


def fit(positions):
    """Scale the teapot (z up, as the patches give it) into the box the
    program expects: the classic shape scaled alike on every axis, so the
    per-axis fit below only takes up the last rounding."""
    lo = [min(p[a] for p in positions) for a in range(3)]
    hi = [max(p[a] for p in positions) for a in range(3)]
    out = []
    for p in positions:
        out.append(tuple(BOX_MIN[a] + (p[a] - lo[a]) * (BOX_MAX[a] - BOX_MIN[a]) / (hi[a] - lo[a])
                         for a in range(3)))
    return out


def write_qmb(path, positions, uvs, triangles):
    data = bytearray(struct.pack("<4I", len(positions), len(triangles), 3, 0))
    for p in positions:
        data += struct.pack("<3f", *p)
    for t in triangles:
        data += struct.pack("<4I", t[0], t[1], t[2], 0xFFFFFFFF)
    for t in triangles:
        words = []
        for k in t:
            u, v = uvs[k]
            U, W = int(u * 32767), int(v * 32767)
            words.append(((U << 16) | (W & 0xFFFF)) & 0xFFFFFFFF)
        data += struct.pack("<4I", words[0], words[1], words[2], 0)
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "teapot.qmb")
    patches, points = load_patches(os.path.join(here, "teapot_patches.txt"))
    positions, uvs, triangles = build(patches, points, GRIDS)
    if (len(positions), len(triangles)) != (TARGET_VERTICES, TARGET_TRIANGLES):
        sys.exit("grids give %d vertices and %d triangles, not %d and %d"
                 % (len(positions), len(triangles), TARGET_VERTICES, TARGET_TRIANGLES))
    write_qmb(out, fit(positions), uvs, triangles)


if __name__ == "__main__":
    main()
