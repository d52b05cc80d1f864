// vh_demo_check FOLDER|FILE...: reads every file of a built game folder (and any file named) back through
// the engine's loaders and prints one line per file, in name order, with what the loader found: a mesh's
// vertices, batches, materials and bones; a skeleton's bones; an animation's length and animated values (a
// line's mouth animation also its phoneme keys, which must be on the twelve lip-sync phonemes, in time order
// within the animation, and the animation as long as the voice of the same name within 10 ms); a phoneme
// table's phonemes and how many of them name an animation of the folder that loads; a style guide's palette
// classes (the default marked), each class's groups with their idle and talking idle, and its palettes with
// when they act, their group and their resources (each animation by its file name, "?" for one the folder
// does not hold); a texture's size and
// levels; a language database's lines; a sound file's length, rate and loudness; a sound bank's events;
// walk boxes' triangles, the pieces they make and the vertices that lie inside another triangle's edge
// without sharing it (such an edge joins nothing); a dialog graph's nodes, its exchanges that have a chore
// and their lines, each of which must be a line of every language database of the folder; for any other
// stored type only that it loaded. The
// demo's content test compares the lines with what the generator made. Exit 1 when a file does not load
// (its line says why).
//
// vh_demo_check --path FILE.wbox X0 Z0 X1 Z1 PX PZ: the path the walk boxes find from (X0, Z0) to (X1, Z1) on
// the floor, its length and how near it comes to (PX, PZ), as "LENGTH NEAREST" in metres.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../tools/vhpack/ToolEngine.h"
#include "ContentJson.h"
#include "acting/CompressedPhonemeKeys.h"
#include "acting/PhonemeKeyAnimation.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuide.h"
#include "animation/Animation.h"
#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Decode.h"
#include "audio/runtime/Events.h"
#include "audio/runtime/Mixer.h"
#include "dialog/Dlg.h"
#include "dialog/DlgLine.h"
#include "dialog/DlgNodeExchange.h"
#include "foundation/EngineConstants.h"
#include "localization/LanguageDB.h"
#include "mesh/D3DMesh.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/ZqTexture.h"
#include "skeleton/PathSegment.h"
#include "skeleton/Skeleton.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

using vhcontent::LoadObject;
using vhcontent::ObjectPtr;

// The texture's header and region layout, as the texture tool reads it back (its texels stream later
// through the job system, which a tool does not run).
std::string DescribeTexture(const std::string& bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), copy.data(), copy.size());
    MetaStream in;
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) return "not a meta stream";
    ZqTexture texture;
    const MetaOpResult read =
        PerformMetaOperation(&texture, MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    in.Close();
    char line[96];
    std::snprintf(line, sizeof line, "%u x %u, %u levels", unsigned(texture.mWidth),
                  unsigned(texture.mHeight), unsigned(texture.mNumMipLevels));
    const bool ok = read == eMetaOpResultSuccess && !texture.IsEmpty();
    texture.Free();
    return ok ? line : "the texture loader refused it";
}

std::string DescribeSound(const std::string& bytes, double& seconds) {
    AudioRuntime::ByteSource source;
    source.memory = reinterpret_cast<const uint8_t*>(bytes.data());
    source.memorySize = bytes.size();
    std::unique_ptr<AudioRuntime::SoundData> decoded;
    if (AudioRuntime::DecodeSound(source, size_t(1) << 30, false, decoded) != AudioRuntime::Ok || !decoded)
        return "the sound decoder refused it";
    double energy = 0;
    for (const float sample : decoded->samples) energy += double(sample) * sample;
    const double rms = decoded->samples.empty() ? 0 : std::sqrt(energy / double(decoded->samples.size()));
    char line[96];
    seconds = double(decoded->frames) / decoded->rate;
    std::snprintf(line, sizeof line, "%.2f s at %d Hz, loudness %.3f", seconds, decoded->rate, rms);
    return line;
}

// Sound banks are read by the event system of an offline sound core, the master bank (its buses) first as
// the game loads them; each answers its event count.
void DescribeBanks(const std::map<std::string, std::string>& banks, std::map<std::string, std::string>& lines,
                   bool& ok) {
    if (banks.empty()) return;
    AudioRuntime::System* core = nullptr;
    AudioRuntime::System::create(&core);
    AudioRuntime::InitSettings settings;
    settings.output = AudioRuntime::kOutputOffline;
    core->init(1, 4, &settings);
    AudioRuntime::Events::System* events = nullptr;
    AudioRuntime::Events::System::create(core, &events);
    std::vector<std::string> order;
    for (const auto& [name, bytes] : banks)
        if (name.rfind("Master Bank", 0) == 0) order.push_back(name);
    for (const auto& [name, bytes] : banks)
        if (name.rfind("Master Bank", 0) != 0) order.push_back(name);
    for (const std::string& name : order) {
        const std::string& bytes = banks.at(name);
        AudioRuntime::Events::Bank* bank = nullptr;
        int count = 0;
        if (events->loadBankMemory(bytes.data(), int(bytes.size()), 0, &bank) != AudioRuntime::Ok || !bank ||
            bank->getEventCount(&count) != AudioRuntime::Ok) {
            lines[name] = std::string("the event system refused it: ") + events->lastError();
            ok = false;
        } else {
            lines[name] = std::to_string(count) + " events";
        }
    }
    events->release();
    core->release();
}

// The walk boxes' triangles, how many pieces their shared edges join them into, and how many vertices lie
// inside an edge of a triangle that does not use them: a walker cannot cross there.
std::string DescribeWalkBoxes(const WalkBoxes& boxes) {
    const int count = boxes.mTris.mSize;
    std::vector<int> piece(static_cast<size_t>(count), -1);
    int pieces = 0;
    for (int first = 0; first < count; ++first) {
        if (piece[static_cast<size_t>(first)] >= 0) continue;
        std::vector<int> stack{first};
        piece[static_cast<size_t>(first)] = pieces;
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            for (int e = 0; e < 3; ++e) {
                const int n = boxes.GetNeighbour(t, e);
                if (n >= 0 && piece[static_cast<size_t>(n)] < 0) {
                    piece[static_cast<size_t>(n)] = pieces;
                    stack.push_back(n);
                }
            }
        }
        ++pieces;
    }
    int splits = 0;
    for (int v = 0; v < boxes.mVerts.mSize; ++v) {
        const Vector3& p = boxes.mVerts[v].mPos;
        bool split = false;
        for (int t = 0; t < count && !split; ++t) {
            for (int e = 0; e < 3 && !split; ++e) {
                const int ia = boxes.mTris[t].mVerts[e], ib = boxes.mTris[t].mVerts[(e + 1) % 3];
                if (ia == v || ib == v) continue;
                const Vector3& a = boxes.mVerts[ia].mPos;
                const Vector3& b = boxes.mVerts[ib].mPos;
                const float dx = b.x - a.x, dz = b.z - a.z, span = dx * dx + dz * dz;
                if (!(span > 0.0f)) continue;
                const float along = ((p.x - a.x) * dx + (p.z - a.z) * dz) / span;
                const float across = std::fabs((p.x - a.x) * dz - (p.z - a.z) * dx) / std::sqrt(span);
                split = along > 1e-4f && along < 1.0f - 1e-4f && across < 1e-4f;
            }
        }
        splits += split ? 1 : 0;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%d triangles, %d %s, %d vertices inside an edge", count, pieces,
                  pieces == 1 ? "piece" : "pieces", splits);
    return line;
}

// The walk boxes' path between two floor points: its length and its nearest approach to a third point.
int DescribePath(const char* file, const float* at) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ObjectPtr object = in ? LoadObject(vhcontent::FindContentType("wbox"), bytes, error) : nullptr;
    if (!object) {
        std::fprintf(stderr, "%s: %s\n", file, in ? error.c_str() : "cannot be read");
        return 1;
    }
    const WalkBoxes& boxes = *static_cast<WalkBoxes*>(object.get());
    WalkPath path;
    if (!boxes.FindPath(Vector3(at[0], 0.0f, at[1]), Vector3(at[2], 0.0f, at[3]), 0.0f, path, {})) {
        std::fprintf(stderr, "%s: no path\n", file);
        return 1;
    }
    const Vector3 point(at[4], 0.0f, at[5]);
    float nearest = INFINITY;
    for (int i = 0; i < path.GetNumSegments(); ++i) {
        const Vector3 a = path.GetSegment(i)->GetStart(), b = path.GetSegment(i)->GetEnd();
        const Vector3 ab(b.x - a.x, 0.0f, b.z - a.z), ap(point.x - a.x, 0.0f, point.z - a.z);
        const float span = ab.x * ab.x + ab.z * ab.z;
        const float f = span > 0.0f ? std::clamp((ap.x * ab.x + ap.z * ab.z) / span, 0.0f, 1.0f) : 0.0f;
        nearest = std::min(nearest, std::hypot(ap.x - f * ab.x, ap.z - f * ab.z));
    }
    std::printf("%.2f %.2f\n", double(path.GetLength()), double(nearest));
    return 0;
}

// A line's mouth animation: its "Phoneme" keys, each on one of the twelve phonemes a phoneme table holds, in
// time order within the animation, and the animation as long as its voice (`voiceSeconds`, below 0 when the
// folder has no voice of its name). Empty when the animation has no phoneme track.
std::string DescribeMouth(const Animation& animation, double voiceSeconds, bool& ok) {
    const KeyframedValue<PhonemeKey>* track = nullptr;
    for (int i = 0; i < animation.mValues.GetSize(); ++i)
        if (animation.mValues[i] && animation.mValues[i]->mName == kPropKeyPhoneme)
            track = dynamic_cast<const KeyframedValue<PhonemeKey>*>(animation.mValues[i].get());
    if (track == nullptr) return "";
    const int count = track->mSamples.GetSize();
    char line[160];
    for (int i = 0; i < count; ++i) {
        const auto& key = track->mSamples[i];
        bool known = false;
        for (int p = 0; p < PhonemeTable::kNumDefaultPhonemes; ++p)
            known = known || key.mValue.mPhoneme == CompressedPhonemeKeys::smDefaultPhonemes[p];
        const bool inOrder = key.mTime >= 0 && key.mTime <= animation.mLength &&
                             (i == 0 || key.mTime > track->mSamples[i - 1].mTime);
        if (!known || !inOrder) {
            ok = false;
            std::snprintf(line, sizeof line, "key %d of %d at %g s: %s", i + 1, count, double(key.mTime),
                          known ? "out of order or outside the animation" : "not one of the twelve phonemes");
            return line;
        }
    }
    if (voiceSeconds < 0) {
        ok = false;
        return "no voice of its name";
    }
    const double off = double(animation.mLength) - voiceSeconds;
    if (std::fabs(off) > 0.01) {
        ok = false;
        std::snprintf(line, sizeof line, "%g s, its voice %.3f s", double(animation.mLength), voiceSeconds);
        return line;
    }
    std::snprintf(line, sizeof line, "%d phoneme keys in order, as long as its voice", count);
    return line;
}

// A phoneme table: its phonemes, and how many of them name an animation that the folder holds and that loads
// (`animations`, by the symbol of the file's name).
std::string DescribeTable(PhonemeTable& table, const std::map<uint64_t, std::string>& animations) {
    int usable = 0;
    for (auto& [phoneme, entry] : table.mAnimations) {
        const uint64_t name = entry.mAnimation.mhAnim.GetObjectName().mCrc64;
        usable += name != 0 && animations.count(name) != 0 ? 1 : 0;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%d phonemes, %d usable", int(table.mAnimations.size()), usable);
    return line;
}

// A style guide's classes, groups and palettes (the file header tells the form); `ok` false when a group or
// resource names an animation that is not one of the folder's.
std::string DescribeStyleGuide(const StyleGuide& guide, const std::map<uint64_t, std::string>& animations, bool& ok) {
    auto named = [&](const AnimOrChore& what) -> std::string {
        const uint64_t name = what.mhAnim.GetObjectName().mCrc64;
        if (name == 0) return "none";
        const auto found = animations.find(name);
        if (found != animations.end()) return found->second;
        ok = false;
        return "?";
    };
    const char* kDuring[] = {"?", "always", "talking", "listening"};
    std::string text;
    for (int c = 0; c < guide.mPaletteClassPtrs.GetSize(); ++c) {
        const ActingPaletteClass& paletteClass = *guide.mPaletteClassPtrs[c];
        text += (c ? "; class " : "class ") + std::string(paletteClass.mName.c_str());
        if (&paletteClass == guide.GetDefaultPaletteClass()) text += " (default)";
        for (int g = 0; g < paletteClass.mPaletteGroupPtrs.GetSize(); ++g) {
            const ActingPaletteGroup& group = *paletteClass.mPaletteGroupPtrs[g];
            text += ", group " + std::string(group.mName.c_str()) + " (idle " + named(group.mIdle) + ", talking " +
                    named(group.mTalkingIdle) + ")";
        }
        for (int p = 0; p < paletteClass.mPalettePtrs.GetSize(); ++p) {
            const ActingPalette& palette = *paletteClass.mPalettePtrs[p];
            const int during = palette.mActiveDuring.mVal;
            const ActingPaletteGroup* group = paletteClass.FindActingPaletteGroup(palette.mGroupMembershipUID);
            text += ", palette " + std::string(palette.mName.c_str()) + " (" + kDuring[during >= 1 && during <= 3 ? during : 0] +
                    ", in " + (group != nullptr ? group->mName.c_str() : "?") + ":";
            for (int r = 0; r < palette.mResourcePtrs.GetSize(); ++r) {
                text += ' ';
                text += named(palette.mResourcePtrs[r]->mResource);
            }
            text += ")";
        }
    }
    return text.empty() ? "no classes" : text;
}

// A dialog graph's nodes, its exchanges with a chore and their lines; `ok` false when an exchange has no
// chore (it would play nothing) or names a line that some database (their line ids) lacks.
std::string DescribeDialog(const Dlg& dlg, const std::vector<std::set<uint32_t>>& databases, bool& ok) {
    int exchanges = 0, withChore = 0, lines = 0, unknown = 0;
    for (int i = 0; i < dlg.mNodes.GetSize(); ++i) {
        const DlgNode* node = dlg.mNodes[i].get();
        if (node == nullptr || node->GetClassID() != DlgConstants::eNodeExchange) continue;
        const auto* exchange = static_cast<const DlgNodeExchange*>(node);
        ++exchanges;
        if (exchange->mhChore.GetObjectName() != Symbol()) ++withChore;
        DCArray<int> ids;
        exchange->GetEntryIDs(DlgNodeExchange::eLine, ids);
        for (int k = 0; k < ids.GetSize(); ++k) {
            const DlgLine* line = exchange->GetLine(ids[k]);
            ++lines;
            bool known = line != nullptr && !databases.empty();
            for (const auto& database : databases)
                known = known && database.count(line->mLangResProxy.mID) != 0;
            if (!known) ++unknown;
        }
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "%d nodes, %d exchanges, %d with a chore, %d lines, %d not in the databases",
                  dlg.mNodes.GetSize(), exchanges, withChore, lines, unknown);
    if (withChore != exchanges || unknown != 0) ok = false;
    return text;
}

// What the loader made of a stored object of the file's type.
std::string DescribeObject(const std::string& extension, const std::string& bytes, bool& ok) {
    const MetaClassDescription* type = vhcontent::FindContentType(extension);
    if (!type) return "no type stores '" + extension + "'";
    std::string error;
    ObjectPtr object = LoadObject(type, bytes, error);
    ok = object != nullptr;
    if (!ok) return error;
    char line[128];
    if (extension == "d3dmesh") {
        const ZqMeshData& mesh = static_cast<D3DMesh*>(object.get())->mMeshData;
        const int batches = mesh.mLODs.GetSize() ? mesh.mLODs[0].mBatches.GetSize() : 0;
        const int bones = mesh.mBonePalettes.GetSize() ? mesh.mBonePalettes[0].GetSize() : 0;
        std::snprintf(line, sizeof line, "%u vertices, %d batches, %d materials, %d bones", mesh.mVertexCount,
                      batches, mesh.mMaterials.GetSize(), bones);
    } else if (extension == "skl") {
        std::snprintf(line, sizeof line, "%d bones", static_cast<Skeleton*>(object.get())->GetNumEntries());
    } else if (extension == "wbox") {
        return DescribeWalkBoxes(*static_cast<WalkBoxes*>(object.get()));
    } else if (extension == "landb") {
        std::snprintf(line, sizeof line, "%d lines",
                      int(static_cast<LanguageDB*>(object.get())->mLanguageResources.size()));
    } else {
        return "loaded";
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vh_demo_check FOLDER|FILE...\n");
        return 2;
    }
    const ToolEngine engine;
    const vhcontent::ContentServices services;
    if (std::string(argv[1]) == "--path") {
        float at[6] = {};
        if (argc != 9) {
            std::fprintf(stderr, "usage: vh_demo_check --path FILE.wbox X0 Z0 X1 Z1 PX PZ\n");
            return 2;
        }
        for (int i = 0; i < 6; ++i) at[i] = std::strtof(argv[3 + i], nullptr);
        return DescribePath(argv[2], at);
    }
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::filesystem::is_directory(argv[i])) {
            files.emplace_back(argv[i]);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    bool allLoaded = true;
    std::map<std::string, std::string> lines, banks;
    // Described once every file is read: mouth animations need their voices, tables the animations.
    std::map<std::string, ObjectPtr> animationsRead, tablesRead, dialogsRead, guidesRead;
    std::vector<std::set<uint32_t>> databaseLines;   // the line ids of each language database
    std::map<std::string, double> voiceSeconds;      // by the file's name without ".wav"
    std::map<uint64_t, std::string> animationFiles;  // every animation that loaded, by its name's symbol
    for (const auto& path : files) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string name = path.filename().string();
        std::string extension = path.extension().string();
        extension = extension.empty() ? "" : extension.substr(1);
        if (!file) {
            lines[name] = "cannot be read";
            allLoaded = false;
            continue;
        }
        bool ok = true;
        std::string what;
        if (extension == "wav") {
            double seconds = 0;
            what = DescribeSound(bytes, seconds);
            ok = what.find("refused") == std::string::npos;
            if (ok) voiceSeconds[path.stem().string()] = seconds;
        } else if (extension == "dlog" || extension == "style") {
            std::string error;
            ObjectPtr object = LoadObject(vhcontent::FindContentType(extension), bytes, error);
            if (!object) {
                lines[name] = error;
                allLoaded = false;
                continue;
            }
            (extension == "dlog" ? dialogsRead : guidesRead)[name] = std::move(object);
            continue;
        } else if (extension == "anm" || extension == "ptable") {
            std::string error;
            ObjectPtr object = LoadObject(vhcontent::FindContentType(extension), bytes, error);
            if (!object) {
                lines[name] = error;
                allLoaded = false;
                continue;
            }
            if (extension == "anm") animationFiles[Symbol(name.c_str()).mCrc64] = name;
            (extension == "anm" ? animationsRead : tablesRead)[name] = std::move(object);
            continue;
        } else if (extension == "d3dtx") {
            what = DescribeTexture(bytes);
            ok = what.find(" x ") != std::string::npos;
        } else if (extension == "bank") {
            banks[name] = bytes;
            continue;
        } else {
            what = DescribeObject(extension, bytes, ok);
            if (ok && extension == "landb") {
                std::string error;
                ObjectPtr database = LoadObject(vhcontent::FindContentType(extension), bytes, error);
                std::set<uint32_t> ids;
                if (database)
                    for (const auto& record : static_cast<LanguageDB*>(database.get())->mLanguageResources)
                        ids.insert(record.first);
                databaseLines.push_back(std::move(ids));
            }
        }
        lines[name] = what;
        allLoaded = allLoaded && ok;
    }
    for (auto& [name, object] : animationsRead) {
        const Animation& animation = *static_cast<Animation*>(object.get());
        const std::string stem = std::filesystem::path(name).stem().string();
        const auto voice = voiceSeconds.find(stem);
        char line[96];
        std::snprintf(line, sizeof line, "%g s, %d values", double(animation.mLength),
                      animation.mValues.GetSize());
        const std::string mouth =
            DescribeMouth(animation, voice != voiceSeconds.end() ? voice->second : -1, allLoaded);
        lines[name] = mouth.empty() ? line : std::string(line) + ", " + mouth;
    }
    for (auto& [name, object] : tablesRead)
        lines[name] = DescribeTable(*static_cast<PhonemeTable*>(object.get()), animationFiles);
    for (auto& [name, object] : dialogsRead)
        lines[name] = DescribeDialog(*static_cast<Dlg*>(object.get()), databaseLines, allLoaded);
    for (auto& [name, object] : guidesRead)
        lines[name] = DescribeStyleGuide(*static_cast<StyleGuide*>(object.get()), animationFiles, allLoaded);
    DescribeBanks(banks, lines, allLoaded);
    for (const auto& [name, line] : lines) std::printf("%s: %s\n", name.c_str(), line.c_str());
    return allLoaded ? 0 : 1;
}
