#!/usr/bin/env python3
"""The torus of gen_inputs.py as binary and ASCII STL and as GLB, for bench_formats.

Usage: gen_format_inputs.py OUTDIR

Writes OUTDIR/torus_bin.stl and OUTDIR/torus_ascii.stl (~1,000,000 facets,
every corner's position written out, normals of each facet's plane) and
OUTDIR/torus.glb (shared
vertices, float positions, u32 indices), both of the grid gen_inputs.py
makes: the grid its manifest.json in OUTDIR records (a scaled set), else
the standard one. gen_inputs.py is taken from beside this script, else from
../shared/bench/.
"""
import json
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
for folder in (HERE, os.path.join(HERE, "..", "..", "shared", "bench"), "/work/shared/bench"):
    if os.path.exists(os.path.join(folder, "gen_inputs.py")):
        sys.path.insert(0, folder)
        break
from gen_inputs import U_BIG, V_BIG, cells, torus_grid  # noqa: E402


def triangles(U, V):
    """The two triangles of each cell, as gen_inputs.py writes them."""
    for v00, v10, v11, v01, *_ in cells(U, V):
        yield v00, v10, v11
        yield v00, v11, v01


def normal(a, b, c):
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    return [x / length for x in n]


def write_stl(path, pos, tris):
    facet = struct.Struct("<12fH")
    with open(path, "wb") as f:
        f.write(b"torus of gen_inputs.py".ljust(80, b" ") + struct.pack("<I", len(tris)))
        batch = []
        for a, b, c in tris:
            batch.append(facet.pack(*normal(pos[a], pos[b], pos[c]), *pos[a], *pos[b], *pos[c], 0))
            if len(batch) == 50000:
                f.write(b"".join(batch))
                batch = []
        f.write(b"".join(batch))


def write_ascii_stl(path, pos, tris):
    with open(path, "w") as f:
        f.write("solid torus\n")
        batch = []
        for a, b, c in tris:
            lines = ["  facet normal %e %e %e\n    outer loop\n" % tuple(normal(pos[a], pos[b], pos[c]))]
            lines += ["      vertex %e %e %e\n" % tuple(pos[v]) for v in (a, b, c)]
            lines.append("    endloop\n  endfacet\n")
            batch.append("".join(lines))
            if len(batch) == 50000:
                f.write("".join(batch))
                batch = []
        f.write("".join(batch))
        f.write("endsolid torus\n")


def write_glb(path, pos, tris):
    positions = struct.pack("<%df" % (3 * len(pos)), *[x for p in pos for x in p])
    indices = struct.pack("<%dI" % (3 * len(tris)), *[i for t in tris for i in t])
    low = [min(p[k] for p in pos) for k in range(3)]
    high = [max(p[k] for p in pos) for k in range(3)]
    doc = {
        "asset": {"version": "2.0", "generator": "gen_format_inputs.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"name": "torus", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(pos), "type": "VEC3", "min": low, "max": high},
            {"bufferView": 1, "componentType": 5125, "count": 3 * len(tris), "type": "SCALAR"},
        ],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(positions), "target": 34962},
            {"buffer": 0, "byteOffset": len(positions), "byteLength": len(indices), "target": 34963},
        ],
        "buffers": [{"byteLength": len(positions) + len(indices)}],
    }
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    binary = positions + indices
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(binary), b"BIN\0") + binary
    with open(path, "wb") as f:
        f.write(struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body)


def grid_of(folder):
    """The grid of the gen_inputs.py set in `folder`."""
    try:
        with open(os.path.join(folder, "manifest.json")) as f:
            return tuple(json.load(f)["grid"])
    except (OSError, ValueError, KeyError):
        return U_BIG, V_BIG


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    U, V = grid_of(argv[1])
    pos, _ = torus_grid(U, V)
    tris = list(triangles(U, V))
    write_stl(os.path.join(argv[1], "torus_bin.stl"), pos, tris)
    write_ascii_stl(os.path.join(argv[1], "torus_ascii.stl"), pos, tris)
    write_glb(os.path.join(argv[1], "torus.glb"), pos, tris)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
