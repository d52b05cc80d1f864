#!/usr/bin/env python3
"""Writes the demo scene's model sources beside this file: a unit cube and a floor slab as glTF 2.0
models (positions, normals, texture coordinates in a ".bin" beside each) with one material each, whose
base colour is a small PNG of one colour. Run it again after changing it and commit what it writes."""
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, size, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def box(half):
    """24 vertices (four per face, outward normals) and 36 counter-clockwise indices of a box."""
    positions, normals, uvs, indices = [], [], [], []
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    for axis in range(3):
        for sign in (-1.0, 1.0):
            u, w = (axis + 1) % 3, (axis + 2) % 3
            base = len(positions)
            for cu, cw in corners:
                p = [0.0, 0.0, 0.0]
                p[axis] = sign * half[axis]
                p[u] = cu * half[u]
                p[w] = cw * half[w]
                n = [0.0, 0.0, 0.0]
                n[axis] = sign
                positions.append(p)
                normals.append(n)
                uvs.append([(cu + 1) / 2, (cw + 1) / 2])
            order = [0, 1, 2, 0, 2, 3] if sign > 0 else [0, 2, 1, 0, 3, 2]
            indices += [base + k for k in order]
    return positions, normals, uvs, indices


def write_model(name, half, rgb):
    positions, normals, uvs, indices = box(half)
    blob = b"".join(struct.pack("<3f", *p) for p in positions)
    blob += b"".join(struct.pack("<3f", *n) for n in normals)
    blob += b"".join(struct.pack("<2f", *t) for t in uvs)
    index_offset = len(blob)
    blob += b"".join(struct.pack("<H", i) for i in indices)
    count = len(positions)
    views = [
        {"buffer": 0, "byteOffset": 0, "byteLength": 12 * count},
        {"buffer": 0, "byteOffset": 12 * count, "byteLength": 12 * count},
        {"buffer": 0, "byteOffset": 24 * count, "byteLength": 8 * count},
        {"buffer": 0, "byteOffset": index_offset, "byteLength": 2 * len(indices)},
    ]
    lo = [-h for h in half]
    model = {
        "asset": {"version": "2.0", "generator": "app/models/make_models.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": name}],
        "meshes": [{"name": name, "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                                   "indices": 3, "material": 0, "mode": 4}]}],
        "materials": [{"name": name + "_material",
                       "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
        "textures": [{"source": 0}],
        "images": [{"uri": name + "_color.png"}],
        "buffers": [{"uri": name + ".bin", "byteLength": len(blob)}],
        "bufferViews": views,
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3", "min": lo, "max": list(half)},
            {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": count, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        ],
    }
    with open(os.path.join(HERE, name + ".bin"), "wb") as out:
        out.write(blob)
    with open(os.path.join(HERE, name + ".gltf"), "w") as out:
        json.dump(model, out, indent=1)
        out.write("\n")
    write_png(os.path.join(HERE, name + "_color.png"), 4, rgb)


if __name__ == "__main__":
    write_model("cube", (0.5, 0.5, 0.5), (230, 150, 60))      # an orange unit cube
    write_model("floor", (3.0, 0.05, 3.0), (180, 180, 170))   # a pale slab 6 x 0.1 x 6
