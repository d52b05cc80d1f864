#pragma once

// What the light-probe tests and the LightProbeDataRead fuzz target share: a small probe mesh (two inner
// tetrahedra sharing a face and one hull cell) in the compact block and in the older stored layout, and a
// file of that older layout. Resources of the older layout stored the four arrays as members; such a file
// is written here under a type of its own whose entry in the file's version table is then relabelled as
// LightProbeData, and whose record is filed as a stored version of LightProbeData among the serialization
// tests' ".vers" files (serialization_test::Files), where serialization_test::LocateInFiles serves it. No
// test framework: the fuzz target includes it too.

#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/math/Matrix4.h"
#include "mesh/LightProbeData.h"
#include "reflection/MetaDescribe.h"
#include "stream/SerializedVersionInfo.h"
#include "../stream/SerializationTestSupport.h"

namespace probetest {

// The older stored layout of LightProbeData.
struct LegacyProbes {
    static constexpr auto kMetaTypeName = MetaName{"TestLegacyLightProbeData"};
    String mName;
    DCArray<LightProbeData::Tetrahedra> mTetrahedra;
    DCArray<Vector3> mVertices;
    DCArray<Vector3> mHullRays;
    DCArray<LightProbeData::ProbeSH> mProbeSH;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<LegacyProbes>(d, {}, META_MEMBER(LegacyProbes, mName, 0), META_MEMBER(LegacyProbes, mTetrahedra, 0),
                                   META_MEMBER(LegacyProbes, mVertices, 0), META_MEMBER(LegacyProbes, mHullRays, 0),
                                   META_MEMBER(LegacyProbes, mProbeSH, 0));
    }
};

// The fixture's probes: P0..P3 a unit corner, P4 = (1, 1, 1); every hull ray points down.
inline const Vector3 kProbePositions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

// Rows 0..2 (first three columns) of an inner tetrahedron's matrix: offset from corner d to the weights of
// corners a, b, c.
inline void InnerRows(int a, int b, int c, int d, float rows[3][3]) {
    const Vector3* p = kProbePositions;
    const Vector3 e[3] = {p[a] - p[d], p[b] - p[d], p[c] - p[d]};
    Matrix4 m;
    for (int col = 0; col < 3; ++col) {
        m.m[0][col] = e[col].x;
        m.m[1][col] = e[col].y;
        m.m[2][col] = e[col].z;
    }
    const Matrix4 inverse = m.GetInverse();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) rows[r][k] = inverse.m[r][k];
}

struct FixtureCell {
    int mPoints[4];  // -2: the quadratic hull mark
    int mNeighbours[4];
};
// Tetrahedron 0 (P0..P3) and 1 (P4, P1, P2, P3) share the face opposite corner 0; cell 2 lies under
// tetrahedron 0's face z = 0.
inline const FixtureCell kFixtureCells[3] = {
    {{0, 1, 2, 3}, {1, -1, -1, 2}}, {{4, 1, 2, 3}, {0, -1, -1, -1}}, {{0, 2, 1, -2}, {-1, -1, -1, 0}}};

// Probe i has red coefficient 0 = i + 1 and green coefficient 8 = -(i + 1).
inline LightProbeData::ProbeSH FixtureSH(int i) {
    LightProbeData::ProbeSH sh{};
    sh.mRed[0] = static_cast<float>(i + 1);
    sh.mGreen[8] = -static_cast<float>(i + 1);
    return sh;
}

// The fixture in the compact block; false when the block cannot be had.
inline bool MakeProbeFixture(LightProbeData& data) {
    if (!data._Allocate(3, 5)) return false;
    std::memset(data.mpData, 0, static_cast<size_t>(data.mDataSize));
    for (int t = 0; t < 3; ++t) {
        const FixtureCell& cell = kFixtureCells[t];
        LightProbeData::Tetrahedron& to = data.mpTetrahedra[t];
        if (cell.mPoints[3] >= 0) {
            float rows[3][3];
            InnerRows(cell.mPoints[0], cell.mPoints[1], cell.mPoints[2], cell.mPoints[3], rows);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) to.mMatrix[r][k] = rows[r][k];
        }
        for (int i = 0; i < 4; ++i) {
            to.mPointIndex[i] = static_cast<uint16_t>(cell.mPoints[i]);
            to.mNeighbourIndex[i] = cell.mNeighbours[i];
        }
    }
    for (int i = 0; i < 5; ++i) {
        data.mpProbePositions[i] = kProbePositions[i];
        data.mpHullRays[i] = Vector3(0, 0, -1);
        LightProbeData::_EncodeProbe(data.mpProbeSH[i], FixtureSH(i));
    }
    return true;
}

// The same fixture in the older layout: each stored matrix holds the packed rows as its first three columns.
inline void MakeLegacyFixture(LegacyProbes& legacy) {
    legacy.mName = "legacy.probe";
    for (int t = 0; t < 3; ++t) {
        const FixtureCell& cell = kFixtureCells[t];
        LightProbeData::Tetrahedra* to = legacy.mTetrahedra.Push_Back();
        to->mMatrix.Zero();
        if (cell.mPoints[3] >= 0) {
            float rows[3][3];
            InnerRows(cell.mPoints[0], cell.mPoints[1], cell.mPoints[2], cell.mPoints[3], rows);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) to->mMatrix.m[k][r] = rows[r][k];
        }
        for (int i = 0; i < 4; ++i) {
            to->mPointIndex[i] = cell.mPoints[i];
            to->mNeighbourIndex[i] = cell.mNeighbours[i];
        }
    }
    for (int i = 0; i < 5; ++i) {
        *legacy.mVertices.Push_Back() = kProbePositions[i];
        *legacy.mHullRays.Push_Back() = Vector3(0, 0, -1);
        *legacy.mProbeSH.Push_Back() = FixtureSH(i);
    }
}

// Writes `legacy` through the engine's meta stream, relabels its type in the version table as
// LightProbeData and files its record as a stored version of LightProbeData. Empty when it cannot be made. A
// reader finds the record once serialization_test::LocateInFiles is installed (or it was read before).
inline std::vector<uint8_t> WriteLegacyProbeFile(LegacyProbes& legacy) {
    std::vector<uint8_t> bytes = serialization_test::WriteObject(legacy);
    if (bytes.size() < 20) return {};
    const MetaClassDescription* oldType = MetaClassDescription_Typed<LegacyProbes>::GetMetaClassDescription();
    const MetaClassDescription* newType = MetaClassDescription_Typed<LightProbeData>::GetMetaClassDescription();
    uint32_t entries;
    std::memcpy(&entries, bytes.data() + 16, 4);
    const size_t table = 20 + 12 * size_t(entries);
    bool relabelled = false;
    for (size_t at = 20; at + 12 <= table && at + 12 <= bytes.size(); at += 12)
        if (std::memcmp(bytes.data() + at, &oldType->mHash, 8) == 0) {
            std::memcpy(bytes.data() + at, &newType->mHash, 8);
            relabelled = true;
        }
    if (!relabelled) return {};
    SerializedVersionInfo stored = *SerializedVersionInfo::RetrieveCompiledVersionInfo(oldType);
    stored.mTypeSymbolCrc = newType->mHash;
    Ptr<DataStream> file = serialization_test::NewMemory("legacy-probe-vers");
    if (!stored.WriteVers(file)) return {};
    serialization_test::Files()[SerializedVersionInfo::GetFileName(newType->mHash, stored.mVersionCrc, false).c_str()] =
        serialization_test::AllBytes(file);
    return bytes;
}

}  // namespace probetest
