// Reads arbitrary bytes as a ".wbox" meta stream into walk boxes, runs the queries and a path search on what
// was read, then writes it and reads that back. Damaged input must give a failed read with empty walk boxes,
// never a crash, a hang or an unbounded allocation.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example walk boxes there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"

namespace {

void AddVert(WalkBoxes& boxes, float x, float y, float z) { boxes.mVerts.Push_Back()->mPos = Vector3(x, y, z); }

void AddTri(WalkBoxes& boxes, int a, int b, int c, int32_t flags) {
    WalkBoxes::Tri* tri = boxes.mTris.Push_Back();
    tri->mVerts[0] = a;
    tri->mVerts[1] = b;
    tri->mVerts[2] = c;
    tri->mFlags.mFlags = flags;
}

void WriteWalkBoxesReadSeeds(const char* folder) {
    WalkBoxes empty;
    WriteSeedFile(folder, "empty", empty, 0);
    WalkBoxes room;
    AddVert(room, 0, 0, 0);
    AddVert(room, 4, 0, 0);
    AddVert(room, 4, 0, 4);
    AddVert(room, 0, 0, 4);
    AddVert(room, 2, 1, 8);
    AddTri(room, 0, 1, 2, 0);
    AddTri(room, 0, 2, 3, 0);
    AddTri(room, 3, 2, 4, WalkBoxes::eDisabled);
    room.mTris[1].mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eGravel;
    WriteSeedFile(folder, "room", room, 0);
    WriteSeedFile(folder, "room_cut", room, 60);
    room.mTris[2].mVerts[2] = 9;
    WriteSeedFile(folder, "bad_index", room, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteWalkBoxesReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.wbox", data, size)) return 0;
    WalkBoxes boxes;
    const MetaOpResult read = SerializeObject(boxes, in);
    if (read != eMetaOpResultSuccess) {
        Check(boxes.mTris.mSize == 0 && boxes.mVerts.mSize == 0);
        return 0;
    }
    Check(boxes.mTris.mSize <= static_cast<int>(size) && boxes.mVerts.mSize <= static_cast<int>(size));
    for (int t = 0; t < boxes.mTris.mSize; ++t)
        for (int c = 0; c < 3; ++c) Check(boxes.mTris[t].mVerts[c] >= 0 && boxes.mTris[t].mVerts[c] < boxes.mVerts.mSize);

    // Every query on what was read.
    if (boxes.mVerts.mSize > 0) {
        const Vector3 first = boxes.mVerts[0].mPos;
        const Vector3 last = boxes.mVerts[boxes.mVerts.mSize - 1].mPos;
        const int tri = boxes.GetTriangleContainingPoint(first);
        Check(tri >= -1 && tri < boxes.mTris.mSize);
        Vector3 out;
        boxes.GetPointOnWalkBoxes(last, 1.0f, &out, false, -1.0f);
        boxes.GetPointOnWalkBoxes(last, 1.0f, &out, true, 2.0f);
        WalkPath path;
        if (boxes.FindPath(first, last, 0.0f, path, {})) {
            for (auto it = path.trianglesBegin(); it != path.trianglesEnd(); ++it)
                Check(*it >= 0 && *it < boxes.mTris.mSize);
            path.GetPositionAlongPath(path.GetLength() * 0.5f);
        }
        boxes.FindPath(first, last, 0.5f, path, {});
    }

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(boxes, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    WalkBoxes copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mTris.mSize == boxes.mTris.mSize && copy.mVerts.mSize == boxes.mVerts.mSize);
    return 0;
}
