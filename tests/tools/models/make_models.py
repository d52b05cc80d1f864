#!/usr/bin/env python3
"""Writes the small glTF 2.0 models the content builder's scene tests convert (tools/vhcontent/MeshTest.cmake),
beside this file: one case each of what a model's nodes and images may do. The placements are exact in
binary (0, 1, -1, 2 and halves), so the converted vertices are exact too; the skinned model's rest pose is
computed here the way the format defines skinning (each vertex by its joints' global placements and inverse
bind matrices, weighted) and printed with every model's box, which the test's table holds. Run it again after
changing it and commit what it writes."""
import base64
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(rgb, size=2):
    rows = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def pad(blob):
    return blob + b"\x00" * (-len(blob) % 4)


class Model:
    """One model's JSON and its single buffer, built view by view."""

    def __init__(self):
        self.blob = b""
        self.json = {"asset": {"version": "2.0", "generator": "tests/tools/models/make_models.py"},
                     "bufferViews": [], "accessors": []}

    def view(self, data):
        self.blob = pad(self.blob)
        self.json["bufferViews"].append({"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)})
        self.blob += data
        return len(self.json["bufferViews"]) - 1

    def accessor(self, fmt, kind, component, rows, **extra):
        data = b"".join(struct.pack("<" + fmt, *row) for row in rows)
        entry = {"bufferView": self.view(data), "componentType": component, "count": len(rows), "type": kind}
        entry.update(extra)
        self.json["accessors"].append(entry)
        return len(self.json["accessors"]) - 1

    def positions(self, points):
        lo = [min(p[i] for p in points) for i in range(3)]
        hi = [max(p[i] for p in points) for i in range(3)]
        return self.accessor("3f", "VEC3", 5126, points, min=lo, max=hi)

    def mesh(self, points, material=None, skin=None):
        attributes = {"POSITION": self.positions(points)}
        if skin:
            joints, weights = skin
            attributes["JOINTS_0"] = self.accessor("4B", "VEC4", 5121, joints)
            attributes["WEIGHTS_0"] = self.accessor("4f", "VEC4", 5126, weights)
        primitive = {"attributes": attributes}
        if material is not None:
            primitive["material"] = material
        self.json.setdefault("meshes", []).append({"primitives": [primitive]})
        return len(self.json["meshes"]) - 1

    def write(self, name, binary=False):
        self.json["buffers"] = [{"byteLength": len(self.blob)}]
        if binary:
            text = json.dumps(self.json).encode()
            text += b" " * (-len(text) % 4)
            body = pad(self.blob)
            out = struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(body))
            out += struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(body), 0x004E4942) + body
            with open(os.path.join(HERE, name + ".glb"), "wb") as f:
                f.write(out)
            return
        self.json["buffers"][0]["uri"] = name + ".bin"
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(self.blob)
        with open(os.path.join(HERE, name + ".gltf"), "w") as f:
            json.dump(self.json, f, indent=1)
            f.write("\n")


TRIANGLE = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]

# Column-major 4 x 4 placements.
IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
TURN_X = [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1]     # +90 degrees about x: y to z
Z_UP = [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1]       # -90 degrees about x: z up becomes y up


def multiply(a, b):
    return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]


def transform(m, p):
    return tuple(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] for r in range(3))


def translation(x, y, z):
    return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]


def trs(t, q, s):
    x, y, z, w = q
    r = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w),
         2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
         2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)]
    m = [r[c * 3 + k] * s[c] if k < 3 else 0 for c in range(3) for k in range(4)]
    return m + [t[0], t[1], t[2], 1]


def box(points):
    return [min(p[i] for p in points) for i in range(3)], [max(p[i] for p in points) for i in range(3)]


shown = {}

# A triangle shown by two nodes: one moved, one moved, turned half about y and scaled twice.
m = Model()
m.mesh(TRIANGLE, material=0)
m.json["materials"] = [{}]
m.json["nodes"] = [{"mesh": 0, "translation": [-2, 0, 0]},
                   {"mesh": 0, "translation": [2, 0, 0], "rotation": [0, 1, 0, 0], "scale": [2, 2, 2]}]
m.json["scenes"] = [{"nodes": [0, 1]}]
m.json["scene"] = 0
m.write("twice")
shown["twice"] = [transform(translation(-2, 0, 0), p) for p in TRIANGLE] + \
                 [transform(trs((2, 0, 0), (0, 1, 0, 0), (2, 2, 2)), p) for p in TRIANGLE]

# A quad in x and y under a node (a matrix) turned a quarter about x, inside a moved parent: it lies in x and z.
QUAD = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
m = Model()
m.mesh(QUAD, material=0)
m.json["meshes"][0]["primitives"][0]["indices"] = m.accessor("H", "SCALAR", 5123, [(i,) for i in (0, 1, 2, 0, 2, 3)])
m.json["materials"] = [{}]
m.json["nodes"] = [{"children": [1], "translation": [0, 1, 0]}, {"mesh": 0, "matrix": TURN_X}]
m.json["scenes"] = [{"nodes": [0]}]
m.json["scene"] = 0
m.write("turned")
shown["turned"] = [transform(multiply(translation(0, 1, 0), TURN_X), p) for p in QUAD]

# Two scenes, the second the default: only its mesh is shown.
m = Model()
m.mesh(TRIANGLE)
m.mesh([(0, 0, 0), (4, 0, 0), (0, 4, 0)])
m.json["nodes"] = [{"mesh": 0}, {"mesh": 1, "translation": [0, 0, 1]}]
m.json["scenes"] = [{"nodes": [0]}, {"nodes": [1]}]
m.json["scene"] = 1
m.write("scenes")
shown["scenes"] = [transform(translation(0, 0, 1), p) for p in [(0, 0, 0), (4, 0, 0), (0, 4, 0)]]


def rigged(name, root, binds, knee=(0, 0, 1)):
    """A triangle standing along z, skinned to "hip" and "knee" (the knee one up z from the hip), both under
    the root node `root` with the mesh's node, as an exporter from a z-up tool writes it; `binds` are the
    inverse bind matrices. Answers the rest pose the format defines."""
    points = [(0, 0, 0), (1, 0, 1), (0, 0, 2)]
    joints = [(0, 0, 0, 0), (0, 1, 0, 0), (1, 0, 0, 0)]
    weights = [(1, 0, 0, 0), (0.5, 0.5, 0, 0), (1, 0, 0, 0)]
    m = Model()
    m.mesh(points, skin=(joints, weights))
    ibm = m.accessor("16f", "MAT4", 5126, binds)
    m.json["skins"] = [{"joints": [2, 3], "inverseBindMatrices": ibm}]
    m.json["nodes"] = [dict(root, children=[1, 2]), {"mesh": 0, "skin": 0}, {"name": "hip", "children": [3]},
                       {"name": "knee", "translation": list(knee)}]
    m.json["scenes"] = [{"nodes": [0]}]
    m.json["scene"] = 0
    m.write(name, binary=True)
    root_matrix = root["matrix"] if "matrix" in root else trs(root.get("translation", (0, 0, 0)), (0, 0, 0, 1),
                                                            root.get("scale", (1, 1, 1)))
    globals_ = [root_matrix, multiply(root_matrix, translation(*knee))]
    pose = []
    for p, j, w in zip(points, joints, weights):
        acc = [0.0, 0.0, 0.0]
        for k in range(4):
            if w[k]:
                q = transform(multiply(globals_[j[k]], binds[j[k]]), p)
                acc = [acc[i] + w[k] * q[i] for i in range(3)]
        pose.append(tuple(acc))
    return pose


# The exporter's binding: each joint's inverse bind matrix takes the mesh's (z-up) space into the joint's.
# With the root folded in, every joint's rest placement times its matrix is the root's turn.
shown["rigged"] = rigged("rigged", {"name": "Z_UP", "matrix": Z_UP}, [IDENTITY, translation(0, 0, -1)])
# Refused: the root scaled (the engine's bones have no scale); the knee's matrix not its rest pose's.
rigged("scaledroot", {"name": "Armature", "scale": [2, 2, 2]}, [[0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1]] * 2)
rigged("posed", {"name": "Z_UP", "matrix": Z_UP}, [IDENTITY, translation(0, 0, -1)], knee=(0, 1, 1))

# The base colour as a data URI, and as a buffer view of a binary model; the material names itself "paint".
for binary in (False, True):
    m = Model()
    m.mesh(TRIANGLE, material=0)
    m.json["materials"] = [{"name": "paint", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    m.json["textures"] = [{"source": 0}]
    if binary:
        m.json["images"] = [{"bufferView": m.view(png((200, 40, 40))), "mimeType": "image/png"}]
    else:
        m.json["images"] = [{"uri": "data:image/png;base64," + base64.b64encode(png((40, 200, 40))).decode()}]
    m.json["nodes"] = [{"mesh": 0}]
    m.json["scenes"] = [{"nodes": [0]}]
    m.write("held" if binary else "inline", binary=binary)

# A percent-encoded image file name ("spaced name.png"), and a malformed one.
for name, uri in (("spaced", "spaced%20name.png"), ("badpercent", "spaced%2")):
    m = Model()
    m.mesh(TRIANGLE, material=0)
    m.json["materials"] = [{"name": name, "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    m.json["textures"] = [{"source": 0}]
    m.json["images"] = [{"uri": uri}]
    m.json["nodes"] = [{"mesh": 0}]
    m.json["scenes"] = [{"nodes": [0]}]
    m.write(name)
with open(os.path.join(HERE, "spaced name.png"), "wb") as f:
    f.write(png((40, 40, 200)))

# A model whose geometry needs an extension the tool does not take: its accessor has no buffer view.
m = Model()
m.mesh(TRIANGLE)
m.json["accessors"][0].pop("bufferView")
m.json["meshes"][0]["primitives"][0]["extensions"] = {"KHR_draco_mesh_compression": {"bufferView": 0, "attributes": {"POSITION": 0}}}
m.json["extensionsUsed"] = m.json["extensionsRequired"] = ["KHR_draco_mesh_compression"]
m.json["nodes"] = [{"mesh": 0}]
m.json["scenes"] = [{"nodes": [0]}]
m.write("compressed")

# A triangle with a morph target and vertex colours, which the mesh does not carry: converted with a note.
m = Model()
m.mesh(TRIANGLE)
primitive = m.json["meshes"][0]["primitives"][0]
primitive["attributes"]["COLOR_0"] = m.accessor("4f", "VEC4", 5126, [(1, 0, 0, 1)] * 3)
primitive["targets"] = [{"POSITION": m.accessor("3f", "VEC3", 5126, [(0, 0, 1)] * 3, min=[0, 0, 1], max=[0, 0, 1])}]
m.json["meshes"][0]["weights"] = [0.5]
m.json["nodes"] = [{"mesh": 0}]
m.json["scenes"] = [{"nodes": [0]}]
m.write("morphed")

# A node animated without a skin (an animation of its rotation): a mesh and no skeleton or animation.
m = Model()
m.mesh(TRIANGLE)
times = m.accessor("f", "SCALAR", 5126, [(0,), (1,)], min=[0], max=[1])
turns = m.accessor("4f", "VEC4", 5126, [(0, 0, 0, 1), (0, 1, 0, 0)])
m.json["animations"] = [{"name": "spin", "samplers": [{"input": times, "output": turns}],
                         "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}]}]
m.json["nodes"] = [{"mesh": 0}]
m.json["scenes"] = [{"nodes": [0]}]
m.write("spinner")

for name, points in sorted(shown.items()):
    lo, hi = box(points)
    print(name, len(points), "vertices, box", lo, hi)
