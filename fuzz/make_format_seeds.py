#!/usr/bin/env python3
"""Writes the seed inputs of the STL, glTF and PNG fuzz corpora (small files
made here, never taken from elsewhere): fuzz/corpus/{stl,gltf,png}/seed_*."""
import base64, json, os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(kind, name, data):
    folder = os.path.join(HERE, "corpus", kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed_" + name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


TRIS = [((0, 0, 0), (1, 0, 0), (1, 1, 0)), ((0, 0, 0), (1, 1, 0), (0, 1, 0)), ((2, 2, 2), (2, 2, 2), (3, 2, 2))]


def binary_stl(header, words):
    out = header.ljust(80, b"\0")[:80] + struct.pack("<I", len(TRIS))
    for t, w in zip(TRIS, words):
        out += struct.pack("<3f", 0, 0, 1) + b"".join(struct.pack("<3f", *p) for p in t) + struct.pack("<H", w)
    return out


put("stl", "binary", binary_stl(b"binary", [0, 0, 0]))
put("stl", "solid_binary", binary_stl(b"solid but binary", [0x8000 | 31 << 10, 0x801F, 0x1234]))
text = "solid s\n" + "".join(
    "facet normal 0 0 1\n outer loop\n" + "".join(" vertex %g %g %g\n" % p for p in t) + " endloop\nendfacet\n" for t in TRIS
) + "endsolid s\n"
put("stl", "ascii", text)
put("stl", "ascii_crlf_case", text.upper().replace("\n", "\r\n"))
# Long enough for several windows and pieces: shared corners, a quad loop,
# lines that only pass between facets, another solid.
grid = [((i, j, 0), (i + 1, j, 0), (i + 1, j + 1, 0)) for i in range(4) for j in range(4)]
pieces = "solid grid\n"
for n, t in enumerate(grid):
    corners = t + ((t[0][0], t[2][1], 0),) if n % 5 == 2 else t
    pieces += "  facet normal 0 0 1\n    outer loop\n" + "".join("      vertex %g %g %g\n" % p for p in corners)
    pieces += "    endloop\n  endfacet\n" + ("\n  endloop\n" if n % 4 == 3 else "")
    if n == 11:
        pieces += "endsolid grid\nsolid more\n"
put("stl", "ascii_pieces", pieces + "endsolid more\n")


def gltf(mode, with_uv):
    pos = struct.pack("<12f", 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0)
    idx = struct.pack("<6H", 0, 1, 2, 0, 2, 3) + b"\0\0"
    uv = bytes([0, 0, 255, 0, 255, 255, 0, 255])
    sparse_i, sparse_v = bytes([2, 0, 0, 0]), struct.pack("<3f", 5, 6, 7)
    buf = pos + idx + uv + sparse_i + sparse_v
    views = [(0, 48), (48, 12), (64, 8), (72, 1), (76, 12)]
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"children": [1, 2], "translation": [1, 2, 3]}, {"mesh": 0}, {"mesh": 0, "scale": [2, 2, 2]}],
        "meshes": [{"name": "m", "primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 2}, "indices": 1,
                                                  "mode": mode, "material": 0}]}],
        "materials": [{"name": "mat", "pbrMetallicRoughness": {"baseColorFactor": [1, 0.5, 0.25, 0.5],
                                                               "roughnessFactor": 0.3, "baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}],
        "images": [{"uri": "pic%20ture.png"}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
             "sparse": {"count": 1, "indices": {"bufferView": 3, "componentType": 5121}, "values": {"bufferView": 4}}},
            {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
            {"bufferView": 2, "componentType": 5121, "normalized": True, "count": 4, "type": "VEC2"},
        ],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
    }
    if not with_uv:
        del doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"]
    return doc, buf


for mode in (4, 5, 6, 1, 3, 0):
    doc, buf = gltf(mode, mode == 4)
    doc["buffers"] = [{"byteLength": len(buf), "uri": "data:application/octet-stream;base64," + base64.b64encode(buf).decode()}]
    put("gltf", "mode%d.gltf" % mode, json.dumps(doc))
doc, buf = gltf(4, True)
doc["buffers"] = [{"byteLength": len(buf)}]
text = json.dumps(doc).encode()
text += b" " * (-len(text) % 4)
glb = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(buf), b"BIN\0") + buf
put("gltf", "scene.glb", struct.pack("<4sII", b"glTF", 2, 12 + len(glb)) + glb)
doc["extensionsRequired"] = doc["extensionsUsed"] = ["KHR_draco_mesh_compression"]
put("gltf", "draco.gltf", json.dumps(doc))


def png(color_type, depth, rows, extra=b""):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", len(rows[0]) * 8 // depth // {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type] if depth < 8 else
                       len(rows[0]) // (depth // 8) // {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type], len(rows),
                       depth, color_type, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def plte_trns():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return chunk(b"PLTE", bytes([10, 20, 30, 200, 150, 100])) + chunk(b"tRNS", bytes([50]))


put("png", "grey8.png", png(0, 8, [bytes([0, 255]), bytes([128, 64])]))
put("png", "grey16.png", png(0, 16, [bytes([0, 0, 255, 255]), bytes([128, 1, 64, 2])]))
put("png", "grey1.png", png(0, 1, [bytes([0x80]), bytes([0x40])]))
put("png", "greyalpha.png", png(4, 8, [bytes([1, 2, 3, 4]), bytes([5, 6, 7, 8])]))
put("png", "palette.png", png(3, 8, [bytes([0, 1]), bytes([1, 0])], plte_trns()))
put("png", "rgb8.png", png(2, 8, [bytes(range(6)), bytes(range(6, 12))]))
put("png", "rgba16.png", png(6, 16, [bytes(range(16)), bytes(range(16, 32))]))
