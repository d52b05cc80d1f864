#include "mesh/LightProbeData.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "foundation/math/MathUtil.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "stream/MetaStream.h"

namespace {

constexpr uint16_t kLpdHullQuadratic = 0xFFFE;
constexpr uint16_t kLpdHullCubic = 0xFFFF;

// The smallest non-negative of the candidates; the largest float when none is.
float LpdSmallestNonNegative(const float* roots, int count) {
    float best = FLT_MAX;
    for (int i = 0; i < count; ++i)
        if (roots[i] >= 0.0f && roots[i] < best) best = roots[i];
    return best;
}

}  // namespace

float LightProbeData::DecodeScale() {
    const uint32_t bits = 0x3A800100u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Color LightProbeData::ProbeSH2::GetSH(unsigned index) const {
    if (index > 8) return Color(0, 0, 0, 1);
    const float s = DecodeScale();
    return Color(mValues[index] * s, mValues[9 + index] * s, mValues[18 + index] * s, 1.0f);
}

LightProbeData::LightProbeData(const LightProbeData& other)
    : mName(other.mName),
      mVersion(other.mVersion),
      mTetrahedraCount(other.mTetrahedraCount),
      mProbeCount(other.mProbeCount) {}

LightProbeData::~LightProbeData() { std::free(mpData); }

void LightProbeData::Clear() {
    std::free(mpData);
    mpData = nullptr;
    mpTetrahedra = nullptr;
    mpProbePositions = mpHullRays = nullptr;
    mpProbeSH = nullptr;
    mDataSize = mTetrahedraCount = mProbeCount = 0;
}

bool LightProbeData::_Allocate(int tetrahedraCount, int probeCount) {
    if (tetrahedraCount < 0 || probeCount < 0) return false;
    const int64_t size = BlockSize(tetrahedraCount, probeCount);
    if (size > INT32_MAX) return false;
    void* block = std::aligned_alloc(32, static_cast<size_t>((size + 31) / 32 * 32 + 32));
    if (block == nullptr) return false;
    Clear();
    mpData = static_cast<uint8_t*>(block);
    mDataSize = static_cast<int32_t>(size);
    mTetrahedraCount = tetrahedraCount;
    mProbeCount = probeCount;
    uint8_t* p = mpData;
    mpTetrahedra = reinterpret_cast<Tetrahedron*>(p);
    p += 72 * static_cast<size_t>(tetrahedraCount);
    mpProbePositions = reinterpret_cast<Vector3*>(p);
    p += 12 * static_cast<size_t>(probeCount);
    mpHullRays = reinterpret_cast<Vector3*>(p);
    p += 12 * static_cast<size_t>(probeCount);
    mpProbeSH = reinterpret_cast<ProbeSH2*>(p);
    return true;
}

void LightProbeData::_EncodeProbe(ProbeSH2& out, const ProbeSH& in) {
    const float* channels[3] = {in.mRed.mData, in.mGreen.mData, in.mBlue.mData};
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 9; ++i) {
            const float c = channels[ch][i] * 0.03125f;
            int16_t coded;
            if (c >= 1.0f) coded = 32767;
            else coded = static_cast<int16_t>((c > -1.0f ? c : -1.0f) * 32767.0f);
            out.mValues[ch * 9 + i] = coded;
        }
    out.mValues[27] = 0;
}

bool LightProbeData::ValidateIndices() const {
    for (int32_t t = 0; t < mTetrahedraCount; ++t) {
        const Tetrahedron& tet = mpTetrahedra[t];
        for (int i = 0; i < 4; ++i)
            if (tet.mNeighbourIndex[i] >= mTetrahedraCount) return false;
        const bool hull = tet.mPointIndex[3] == kLpdHullQuadratic || tet.mPointIndex[3] == kLpdHullCubic;
        for (int i = 0; i < 4; ++i) {
            if (i == 3 && hull) continue;
            if (tet.mPointIndex[i] >= mProbeCount) return false;
        }
    }
    return true;
}

void LightProbeData::Sample(const Vector3& x, LightProbeState& state) const {
    const int32_t count = mpData != nullptr ? mTetrahedraCount : 0;
    auto clearCoefficients = [&] {
        for (Color& c : state.mSHCoefficients) c = Color(0, 0, 0, 0);
    };
    if (count == 0) return clearCoefficients();

    int32_t t = state.mTetrahedron >= 0 && state.mTetrahedron < count ? state.mTetrahedron : 0;
    int32_t previous = t;
    float w[4] = {0, 0, 0, 0};
    for (int32_t step = 0; step < count; ++step) {
        const Tetrahedron& tet = mpTetrahedra[t];
        const auto row = [&](int r, const Vector3& v) {
            return tet.mMatrix[r][0] * v.x + tet.mMatrix[r][1] * v.y + tet.mMatrix[r][2] * v.z;
        };
        bool degenerate = false;
        if (tet.mPointIndex[3] < kLpdHullQuadratic) {
            const Vector3 d = x - mpProbePositions[tet.mPointIndex[3]];
            w[0] = row(0, d);
            w[1] = row(1, d);
            w[2] = row(2, d);
            w[3] = 1.0f - w[0] - w[1] - w[2];
        } else {
            const Vector3& p0 = mpProbePositions[tet.mPointIndex[0]];
            const Vector3& p1 = mpProbePositions[tet.mPointIndex[1]];
            const Vector3& p2 = mpProbePositions[tet.mPointIndex[2]];
            const Vector3 n = (p0 - p1).Cross(p1 - p2);
            if ((x - p0).Dot(n) < 0.0f) {
                w[0] = w[1] = w[2] = 0.0f;
                w[3] = -1.0f;
            } else {
                const float a = row(0, x) + tet.mMatrix[0][3];
                const float b = row(1, x) + tet.mMatrix[1][3];
                const float c = row(2, x) + tet.mMatrix[2][3];
                float roots[3] = {0, 0, 0};
                int found = 2;
                if (tet.mPointIndex[3] == kLpdHullQuadratic) QuadraticSolver(a, b, c, roots[0], roots[1]);
                else CubicSolver(c, b, a, 1.0f, roots[0], roots[1], roots[2]), found = 3;
                const float s = LpdSmallestNonNegative(roots, found);
                const Vector3 q0 = p0 + mpHullRays[tet.mPointIndex[0]] * s;
                const Vector3 q1 = p1 + mpHullRays[tet.mPointIndex[1]] * s;
                const Vector3 q2 = p2 + mpHullRays[tet.mPointIndex[2]] * s;
                const Vector3 e1 = q1 - q0, e2 = q2 - q0, v = x - q0;
                const float d00 = e1.Dot(e1), d01 = e1.Dot(e2), d11 = e2.Dot(e2), d20 = v.Dot(e1), d21 = v.Dot(e2);
                const float den = d00 * d11 - d01 * d01;
                if (den == 0.0f || !(den == den)) {
                    degenerate = true;  // no usable triangle: ends the walk like a missing neighbour
                } else {
                    w[1] = (d11 * d20 - d01 * d21) / den;
                    w[2] = (d00 * d21 - d01 * d20) / den;
                    w[0] = 1.0f - w[1] - w[2];
                    w[3] = 0.0f;
                }
            }
        }
        if (degenerate) return clearCoefficients();
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f) break;
        int corner;
        if (w[0] < w[1] && w[0] < w[2] && w[0] < w[3]) corner = 0;
        else if (w[1] < w[2] && w[1] < w[3]) corner = 1;
        else if (w[2] < w[3]) corner = 2;
        else corner = 3;
        const int32_t next = tet.mNeighbourIndex[corner];
        if (next < 0) return clearCoefficients();
        if (next == previous) break;
        previous = t;
        t = next;
    }

    clearCoefficients();
    const Tetrahedron& tet = mpTetrahedra[t];
    const int corners = tet.mPointIndex[3] < kLpdHullQuadratic ? 4 : 3;
    const float scale = DecodeScale();
    for (int i = 0; i < corners; ++i) {
        const float f = w[i] >= 0.0f ? w[i] * scale : 0.0f;
        const ProbeSH2& sh = mpProbeSH[tet.mPointIndex[i]];
        for (int k = 0; k < 9; ++k) {
            state.mSHCoefficients[k].r += f * sh.mValues[k];
            state.mSHCoefficients[k].g += f * sh.mValues[9 + k];
            state.mSHCoefficients[k].b += f * sh.mValues[18 + k];
        }
    }
    state.mTetrahedron = t;
    for (int i = 0; i < 4; ++i) state.mWeights[i] = w[i];
}

bool LightProbeData::MissingMemberCallback::HandleSkippedMember(MetaStream* stream,
                                                               SerializedVersionInfo::MemberDesc* member,
                                                               void* callback) {
    auto* arrays = static_cast<MissingMemberCallback*>(callback);
    if (stream == nullptr || member == nullptr || arrays == nullptr) return false;
    void* target;
    const MetaClassDescription* type;
    if (member->mName == "mTetrahedra") {
        target = &arrays->mTetrahedra;
        type = MetaClassDescription_Typed<DCArray<Tetrahedra>>::GetMetaClassDescription();
    } else if (member->mName == "mVertices" || member->mName == "mHullRays") {
        target = member->mName == "mVertices" ? &arrays->mVertices : &arrays->mHullRays;
        type = MetaClassDescription_Typed<DCArray<Vector3>>::GetMetaClassDescription();
    } else if (member->mName == "mProbeSH") {
        target = &arrays->mProbeSH;
        type = MetaClassDescription_Typed<DCArray<ProbeSH>>::GetMetaClassDescription();
    } else {
        return false;
    }
    if (PerformMetaOperation(target, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                             stream) != eMetaOpResultSuccess)
        arrays->mbReadFailed = true;
    return true;
}

namespace {

MetaOpResult LpdRefuse(LightProbeData* data, const char* why) {
    data->Clear();
    Console_Printf("LightProbeData %s: %s\n", data->mName.c_str(), why);
    return eMetaOpResultFailure;
}

}  // namespace

MetaOpResult LightProbeData::SerializeLegacy(LightProbeData* data, MetaStream& stream,
                                             const MissingMemberCallback& arrays) {
    if (arrays.mbReadFailed) return LpdRefuse(data, "an array of the older layout is damaged");
    const int tetrahedra = arrays.mTetrahedra.GetSize(), probes = arrays.mProbeSH.GetSize();
    if (arrays.mVertices.GetSize() < probes || arrays.mHullRays.GetSize() < probes)
        return LpdRefuse(data, "the older layout has fewer positions or hull rays than probes");
    // Point indices become 16 bits: -1 and -2 are the hull marks 0xFFFF and 0xFFFE; anything else that would
    // not keep its value is refused rather than read as another probe or a mark.
    for (int t = 0; t < tetrahedra; ++t)
        for (int i = 0; i < 4; ++i) {
            const int index = arrays.mTetrahedra[t].mPointIndex[i];
            if (index > 0xFFFD || index < -2) return LpdRefuse(data, "a point index of the older layout does not fit");
        }
    if (!data->_Allocate(tetrahedra, probes)) {
        data->Clear();
        return eMetaOpResultOutOfMemory;
    }
    for (int t = 0; t < tetrahedra; ++t) {
        const Tetrahedra& from = arrays.mTetrahedra[t];
        Tetrahedron& to = data->mpTetrahedra[t];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) to.mMatrix[r][c] = from.mMatrix.m[c][r];
        for (int i = 0; i < 4; ++i) {
            to.mNeighbourIndex[i] = from.mNeighbourIndex[i];
            to.mPointIndex[i] = static_cast<uint16_t>(from.mPointIndex[i]);
        }
    }
    for (int p = 0; p < probes; ++p) {
        data->mpProbePositions[p] = arrays.mVertices[p];
        data->mpHullRays[p] = arrays.mHullRays[p];
        _EncodeProbe(data->mpProbeSH[p], arrays.mProbeSH[p]);
    }
    stream.mRuntimeFlags |= MetaStream::eStreamFlag_MembersConverted;
    if (!data->ValidateIndices()) return LpdRefuse(data, "an index of the older layout is out of range");
    return eMetaOpResultSuccess;
}

MetaOpResult LightProbeData::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    auto* data = static_cast<LightProbeData*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (data == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool writing = stream->IsWrite();
    if (writing) data->mVersion = 1;
    MissingMemberCallback legacy;
    stream->PushMissingMemberCallback(&MissingMemberCallback::HandleSkippedMember, &legacy);
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    stream->PopMissingMemberCallback();
    if (writing) {
        if (data->mDataSize > 0 && data->mpData != nullptr)
            stream->serialize_bytes(data->mpData, static_cast<unsigned>(data->mDataSize));
        return members;
    }
    const int32_t tetrahedra = data->mTetrahedraCount, probes = data->mProbeCount;
    data->mTetrahedraCount = data->mProbeCount = 0;
    if (members != eMetaOpResultSuccess) {
        data->Clear();
        return members;
    }
    if (data->mVersion == 0) return SerializeLegacy(data, *stream, legacy);
    if (tetrahedra < 0 || probes < 0) return LpdRefuse(data, "negative counts");
    const int64_t size = BlockSize(tetrahedra, probes);
    if (static_cast<uint64_t>(size) > stream->GetBytesLeftToRead())
        return LpdRefuse(data, "the block is larger than the stream");
    if (!data->_Allocate(tetrahedra, probes)) {
        data->Clear();
        return eMetaOpResultOutOfMemory;
    }
    stream->serialize_bytes(data->mpData, static_cast<unsigned>(size));
    if (stream->CheckForErrors()) return LpdRefuse(data, "the block is cut short");
    if (!data->ValidateIndices()) return LpdRefuse(data, "an index of the block is out of range");
    return eMetaOpResultSuccess;
}

MetaOpResult LightProbeData::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void* userData) {
    auto* data = static_cast<LightProbeData*>(obj);
    const auto* name = static_cast<const String*>(userData);
    if (data == nullptr || name == nullptr) return eMetaOpResultFailure;
    data->mName = *name;
    return eMetaOpResultSuccess;
}

void LightProbeData::ProbeSH::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ProbeSH>(d, {}, META_MEMBER(ProbeSH, mRed, 0), META_MEMBER(ProbeSH, mGreen, 0),
                          META_MEMBER(ProbeSH, mBlue, 0));
}

void LightProbeData::Tetrahedra::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Tetrahedra>(d, {}, META_MEMBER(Tetrahedra, mPointIndex, 0), META_MEMBER(Tetrahedra, mNeighbourIndex, 0),
                             META_MEMBER(Tetrahedra, mMatrix, 0));
}

void LightProbeData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LightProbeData>(d, {.mpExtension = "probe"}, META_MEMBER(LightProbeData, mName, 0),
                                 META_MEMBER(LightProbeData, mVersion, 0),
                                 META_MEMBER(LightProbeData, mTetrahedraCount, 0),
                                 META_MEMBER(LightProbeData, mProbeCount, 0),
                                 MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                                 MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(LightProbeData)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(LightProbeData)
