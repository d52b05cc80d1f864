// vhcontent: the content builder. This file holds its command table: the operands, options and help of
// every sub-command (parsed and dispatched by the command line it shares with vhpack,
// tools/vhpack/CommandLine.h; the sub-commands in ContentTool.h). A new sub-command is one row of kCommands
// and one file with its Run function.
#include <iterator>

#include "../vhpack/CommandLine.h"
#include "../vhpack/ToolEngine.h"
#include "ContentJson.h"
#include "ContentTool.h"

namespace {

using namespace vhcontent;
using vhpack::CommandSpec;

const CommandSpec kCommands[] = {
    {"build",
     {"OUTDIR", "SOURCE"},
     2,
     true,
     {{"--type", "TYPE"}, {"--name", "NAME"}},
     RunBuild,
     "vhcontent build OUTDIR SOURCE... [--type TYPE] [--name NAME]\n"
     "  Build each SOURCE, a JSON document describing one object of a type the engine registers (its JSON\n"
     "  meta stream form, keys written as member names; see docs/content.md), into OUTDIR in the type's\n"
     "  stored form. The output's name is the SOURCE's file name without \".json\" (\"Demo.scene.json\" gives\n"
     "  \"Demo.scene\") and its extension selects the type. Every member and value the source gives must be\n"
     "  taken by the type as written; every file is read back by the engine's loader before it is written.\n"
     "  Each file goes to a temporary file renamed into place; a refused source writes nothing. While\n"
     "  standard error is a terminal it shows the progress.\n"
     "  --type TYPE   the type (a type name such as \"PropertySet\", or an extension such as \"prop\")\n"
     "                instead of the one the output's extension selects\n"
     "  --name NAME   the output's name (one SOURCE only): a bare resource name, no folder\n"},
    {"describe",
     {"TYPE", "FILE"},
     0,
     false,
     {},
     RunDescribe,
     "vhcontent describe [TYPE [FILE]]\n"
     "  Without TYPE: every type a source can build by extension, one per line (extension, type).\n"
     "  With TYPE: its members (name, type, and whether stored), then a default object as a source\n"
     "  (JSON with member names) to start from. With FILE: the stored file FILE of that type, read by the\n"
     "  engine's loader and shown as a source.\n"},
    {"texture",
     {"IN.png", "OUT.d3dtx"},
     2,
     false,
     {{"--srgb", nullptr}, {"--normal-map", nullptr}, {"--no-mips", nullptr}},
     RunTexture,
     "vhcontent texture IN.png OUT.d3dtx [--srgb] [--normal-map] [--no-mips]\n"
     "  Convert a PNG (any colour type and depth) into an ARGB8 texture with every mip level down to 1 x 1,\n"
     "  each level the box-filtered mean of the one above. The texture's name is OUT's file name. Images\n"
     "  wider or taller than 16384, or of more than 67108864 texels, are refused before they are read.\n"
     "  --srgb         the colours are sRGB: marked so, and averaged in linear light\n"
     "  --normal-map   the colours hold unit normals: marked as a normal map, averaged vectors renormalized\n"
     "  --no-mips      the first level only\n"},
    {"mesh",
     {"IN.gltf", "OUT.d3dmesh"},
     2,
     false,
     {},
     RunMesh,
     "vhcontent mesh IN.gltf|IN.glb OUT.d3dmesh\n"
     "  Convert the triangles of a glTF 2.0 model into one mesh: each primitive one batch, positions with the\n"
     "  normals, texture coordinates 0 and bone weights and indices (the first skin's joints as the bone\n"
     "  palette) that every primitive has, bounds per batch and for the whole. Each glTF material is a slot\n"
     "  naming \"MATERIAL.prop\", written beside OUT with its base-colour PNG converted to \"STEM.d3dtx\"\n"
     "  (sRGB, every level). The files the model names must lie beside it under bare names.\n"},
    {"skeleton",
     {"IN.gltf", "OUT.skl"},
     2,
     false,
     {},
     RunSkeleton,
     "vhcontent skeleton IN.gltf|IN.glb OUT.skl\n"
     "  Convert the first skin of a glTF 2.0 model into a skeleton: one bone per joint, named as the mesh's\n"
     "  bone palette names it (the node's name, or \"joint<NODE>\"), parents before their children, each with\n"
     "  its rest rotation and translation relative to its parent (the nodes' own placements; scale is not\n"
     "  kept).\n"},
    {"animation",
     {"IN.gltf", "OUT.anm"},
     2,
     false,
     {{"--animation", "NAME"}},
     RunAnimation,
     "vhcontent animation IN.gltf|IN.glb OUT.anm [--animation NAME]\n"
     "  Convert one animation of a glTF 2.0 model into an animation of the skeleton that 'vhcontent skeleton'\n"
     "  makes of it: per joint it moves, one keyframed transform with a key at every time its rotation or\n"
     "  translation channel has a key (linear and cubic channels sampled there and interpolated linearly,\n"
     "  stepped when every channel steps). Scale and morph weight channels are not converted.\n"
     "  --animation NAME   the animation of that name (\"animation<N>\" for an unnamed one) instead of the first\n"},
    {"font",
     {"IN.ttf", "OUT.font"},
     2,
     false,
     {{"--size", "PIXELS"}, {"--characters", "RANGES"}},
     RunFont,
     "vhcontent font IN.ttf|IN.otf OUT.font [--size PIXELS] [--characters RANGES]\n"
     "  Rasterize a TrueType or OpenType font (through FreeType) into a font for UTF-8 text: the glyphs of the\n"
     "  characters asked for on square ARGB8 pages (white, coverage in alpha), with their metrics, and the\n"
     "  font's missing-glyph image for every character it lacks. Characters the font has no glyph for are\n"
     "  reported in one note.\n"
     "  --size PIXELS        pixels per em, 4 to 256 (24)\n"
     "  --characters RANGES  codes and inclusive ranges, decimal or 0x hexadecimal (\"32-126,160-255\")\n"},
    {"voice",
     {"OUT.wav", "TEXT"},
     2,
     false,
     {{"--language", "LANGUAGE"},
      {"--speed", "WORDS"},
      {"--phonemes", "OUT.anm"},
      {"--phonemes-delay", "SECONDS"}},
     RunVoice,
     "vhcontent voice OUT.wav TEXT [--language LANGUAGE] [--speed WORDS] [--phonemes OUT.anm\n"
     "                [--phonemes-delay SECONDS]]\n"
     "  Speak TEXT (UTF-8, one line of at most 4096 bytes) with espeak-ng and write it as a 16-bit mono WAV at\n"
     "  the synthesizer's rate, the sound file a dialog line plays. The same text, language and speed give\n"
     "  the same file.\n"
     "  --language LANGUAGE   an espeak-ng voice or language name (\"en\", the default; \"de\", \"en-us\", ...)\n"
     "  --speed WORDS         words a minute, 80 to 450 (160)\n"
     "  --phonemes OUT.anm    also write the line's mouth animation: a \"Phoneme\" track with one key per sound\n"
     "                        espeak-ng reports, on the twelve lip-sync phonemes (pauses give none); the WAV\n"
     "                        is the same\n"
     "  --phonemes-delay SECONDS\n"
     "                        every key that much later than its sound, 0 to 1 (0): the time a game's voice\n"
     "                        takes to be heard after its line starts; keys are cut at the voice's end\n"},
};

const char kOverview[] =
    "usage: vhcontent COMMAND ARGUMENTS...\n"
    "       vhcontent help [COMMAND]   (or vhcontent COMMAND --help) describes one command\n"
    "\n"
    "vhcontent builds a game's content from plain sources into the files the engine loads. Commands:\n"
    "\n";

const char kExitStatus[] =
    "\n"
    "Exit status: 0 success; 1 a failure (a missing or unreadable file, refused content, a failed write);\n"
    "2 a usage error (an unknown command, type or option, a missing or extra argument). Each failure is one\n"
    "line on standard error: \"vhcontent: FILE: line N: FIELD: REASON\" for refused content.\n";

int Dispatch(const CommandSpec& command, const Arguments& arguments) {
    const ContentServices services;
    return command.mRun(arguments);
}

}  // namespace

int main(int argc, char** argv) {
    vhpack::SetToolName("vhcontent");
    const ToolEngine engine;
    return vhpack::RunCommandLine({"vhcontent", kCommands, std::size(kCommands), kOverview, kExitStatus, Dispatch}, argc, argv);
}
