#pragma once
// The baked light probes of a scene (".probe"): spherical-harmonic coefficients per probe and a tetrahedral
// mesh over the probe positions, held in one aligned block after the stored members. docs/lighting.md,
// "Light-probe data".

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/SArray.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "stream/SerializedVersionInfo.h"

class MetaStream;

// What one sampling object keeps between samples: the blended coefficients (r, g, b of each of the 9
// terms), the weights of the last sample and its tetrahedron (-1: none yet).
struct LightProbeState {
    Color mSHCoefficients[9] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float mWeights[4] = {0, 0, 0, 0};
    int32_t mTetrahedron = -1;
};

class LightProbeData {
public:
    static constexpr char kMetaTypeName[] = "LightProbeData";
    // A coded coefficient back to a float: stored * 2^-10 (very nearly).
    static float DecodeScale();

    // One packed tetrahedron (72 bytes). An inner one maps a point's offset from corner 3 to the weights of
    // corners 0..2 (rows of mMatrix); a hull cell (fourth point index 0xFFFE or 0xFFFF) extends a hull
    // triangle outward along the probes' hull rays.
    struct Tetrahedron {
        float mMatrix[3][4];
        int32_t mNeighbourIndex[4];
        uint16_t mPointIndex[4];
    };
    static_assert(sizeof(Tetrahedron) == 72);
    // The 27 SH coefficients of one probe coded to 16 bits: red 0..8, green 0..8, blue 0..8, then 0.
    struct ProbeSH2 {
        int16_t mValues[28];
        Color GetSH(unsigned index) const;
    };
    static_assert(sizeof(ProbeSH2) == 56);
    // The coefficients as floats: what the older layout stores per probe, and the input of _EncodeProbe.
    struct ProbeSH {
        static constexpr char kMetaTypeName[] = "LightProbeData::ProbeSH";
        SArray<float, 9> mRed;
        SArray<float, 9> mGreen;
        SArray<float, 9> mBlue;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // One tetrahedron of the older layout: its matrix's first three columns are the packed matrix's rows.
    struct Tetrahedra {
        static constexpr char kMetaTypeName[] = "LightProbeData::Tetrahedra";
        SArray<int, 4> mPointIndex;
        SArray<int, 4> mNeighbourIndex;
        Matrix4 mMatrix;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // The older layout's four arrays, collected by the stream's missing-member handler while the members of
    // such a resource are read.
    struct MissingMemberCallback {
        DCArray<Tetrahedra> mTetrahedra;
        DCArray<Vector3> mVertices;
        DCArray<Vector3> mHullRays;
        DCArray<ProbeSH> mProbeSH;
        // One of the arrays did not read whole: the older layout is not converted.
        bool mbReadFailed = false;
        // Reads a stored member named exactly "mTetrahedra", "mVertices", "mHullRays" or "mProbeSH" into its
        // array of the MissingMemberCallback `callback` points at; false (not consumed) for any other name.
        static bool HandleSkippedMember(MetaStream* stream, SerializedVersionInfo::MemberDesc* member,
                                        void* callback);
    };

    String mName;
    int32_t mVersion = 0;
    uint8_t* mpData = nullptr;
    Tetrahedron* mpTetrahedra = nullptr;
    Vector3* mpProbePositions = nullptr;
    Vector3* mpHullRays = nullptr;
    ProbeSH2* mpProbeSH = nullptr;
    int32_t mDataSize = 0;
    int32_t mTetrahedraCount = 0;
    int32_t mProbeCount = 0;

    LightProbeData() = default;
    // Copies the name, the version and both counts; the copy starts without a block, so that no two objects
    // free one block (and samples as empty).
    LightProbeData(const LightProbeData& other);
    LightProbeData& operator=(const LightProbeData&) = delete;
    ~LightProbeData();

    // Frees the block and zeroes the pointers and counts; name and version stay.
    void Clear();
    // One 32-byte aligned block for the counts; false (nothing changed) for negative counts, a size past
    // int32 or a failed allocation.
    bool _Allocate(int tetrahedraCount, int probeCount);
    static void _EncodeProbe(ProbeSH2& out, const ProbeSH& in);
    // The size of the block for the counts, in 64 bits.
    static int64_t BlockSize(int64_t tetrahedraCount, int64_t probeCount) { return 72 * tetrahedraCount + 80 * probeCount; }
    // Every index of the block in range: neighbours below the tetrahedron count (or negative), point indices
    // below the probe count (0xFFFE / 0xFFFF only as the fourth of a hull cell).
    bool ValidateIndices() const;

    // Blends the coefficients of the tetrahedron that holds `position`, walking from the state's last one.
    void Sample(const Vector3& position, LightProbeState& state) const;

    // SerializeAsync (74): the members, then the block as raw bytes; writing always stores version 1. A read
    // checks the counts and the block size against the bytes left before allocating and every index after
    // reading; a refused block leaves the data without one, with one console line. Version 0 (the older
    // layout) is converted by SerializeLegacy from the arrays the missing-member handler collected.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    // Builds the block from the older layout's arrays: T = tetrahedra, P = SH records. Refused (failure, one
    // console line, no block) when positions or hull rays are fewer than P or an index does not fit the
    // block; 3 when the block cannot be allocated. Marks the stream as having converted data.
    static MetaOpResult SerializeLegacy(LightProbeData* data, MetaStream& stream, const MissingMemberCallback& arrays);
    // SetObjectName (22): the given text becomes mName.
    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
