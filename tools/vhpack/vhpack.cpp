// vhpack: the resource archive tool. This file holds its command table: the operands, options and help of
// every command (parsed and dispatched by the shared command line, CommandLine.h; the commands in
// VhpackTool.h).
#include <iterator>

#include "CommandLine.h"
#include "ToolEngine.h"
#include "VhpackTool.h"

namespace {

using namespace vhpack;

const CommandSpec kCommands[] = {
    {"create",
     {"OUT", "DIR"},
     2,
     false,
     {{"--compress", nullptr}, {"--encipher", nullptr}, {"--follow-outside-links", nullptr}},
     RunCreate,
     "vhpack create OUT DIR [--compress] [--encipher] [--follow-outside-links]\n"
     "  Archive every file below DIR (sub-folders too) into OUT, each under its bare file name: resources\n"
     "  are found by name without regard to ASCII case, so two files of one name are refused, naming both.\n"
     "  OUT is written to a temporary file beside it and renamed into place: a failed create leaves no\n"
     "  partial archive and an existing OUT untouched. When OUT lies inside DIR it is not archived.\n"
     "  While standard error is a terminal it shows the progress (files and bytes).\n"
     "  Symbolic links: a link to a file inside DIR is archived under the link's name; a link to a file\n"
     "  outside DIR is refused, naming it, unless --follow-outside-links is given; a link to nothing is\n"
     "  refused; links to folders are not followed (a note names each).\n"
     "  --compress    store the archive in 64 KiB pages, each deflated\n"
     "  --encipher    also encipher the pages. An enciphered container is always compressed, so\n"
     "                --encipher alone compresses too and says so in a note (--compress --encipher\n"
     "                asks for the same without the note)\n"
     "  --follow-outside-links\n"
     "                archive the files that links below DIR point to outside DIR\n"},
    {"list",
     {"FILE"},
     1,
     false,
     {},
     RunList,
     "vhpack list FILE\n"
     "  One line per resource, sorted by name: its name and its size in bytes. A resource whose name\n"
     "  `check` refuses gets \"refused: resource HASH: REASON\" after its size, in the words check uses;\n"
     "  a name that cannot be read is shown as \"?\". Listing succeeds (exit 0) even then; check fails.\n"},
    {"extract",
     {"FILE", "NAME"},
     1,
     false,
     {{"--all", "DIR"}, {"--force", nullptr}},
     RunExtract,
     "vhpack extract FILE NAME\n"
     "  Write one resource's bytes to standard output (NAME matches without regard to ASCII case).\n"
     "vhpack extract FILE --all DIR [--force]\n"
     "  Write every resource into the folder DIR (made when missing), each as a file of its name.\n"
     "  Nothing is written when `check` refuses any name: one that is absolute, holds \"..\" or a folder\n"
     "  separator ('/' or '\\'), or does not match its hash. An existing file is refused (nothing is\n"
     "  written) unless --force is given; a symbolic link in DIR is never written through, even then.\n"
     "  --all DIR     the folder to write every resource into\n"
     "  --force       overwrite files that exist in DIR (only with --all)\n"},
    {"check",
     {"FILE"},
     1,
     false,
     {},
     RunCheck,
     "vhpack check FILE\n"
     "  Verify the archive: the container's and the archive's structure (headers, sizes, entries in\n"
     "  hash order), every resource's offsets (inside the data, no two overlapping), the decoding of\n"
     "  every page of a compressed or enciphered container (each must inflate to its size), and every\n"
     "  name (readable, matching its hash, a bare file name: not absolute, no \"..\", no folder separator,\n"
     "  no control character). It prints one line saying what it verified.\n"
     "  What check cannot show: an archive carries no checksum of its payload. In a plain container\n"
     "  changed payload bytes pass unseen; in a compressed one, a change that still decodes passes.\n"},
    {"script",
     {"IN", "OUT"},
     2,
     false,
     {},
     RunScript,
     "vhpack script IN OUT\n"
     "  Encipher one Lua script (source text or a compiled chunk) into the form the engine loads. A file\n"
     "  that is already enciphered is refused, and so is an OUT that is IN itself (also through another\n"
     "  path or a link). OUT is written to a temporary file beside it and renamed into place.\n"},
    {"dialog",
     {"DIR"},
     1,
     false,
     {},
     RunDialog,
     "vhpack dialog DIR\n"
     "  Write the dialog system's project files into the game-data folder DIR: \"dialog_system_info.prop\"\n"
     "  (version 2, which enables the node-graph dialogs), \"project_dlg.prop\", the dialog property module\n"
     "  files (\"module_dlgProps_*.prop\"; existing ones are kept) and \"dialog_system_settings.dss\", which\n"
     "  gives each module file to the dialog objects of its category.\n"},
    {"soundbank",
     {"DESC", "OUTDIR"},
     2,
     false,
     {},
     RunSoundBank,
     "vhpack soundbank DESC OUTDIR\n"
     "  Build the sound banks a JSON description names (docs/audio-banks.md) into the folder OUTDIR (made\n"
     "  when missing): \"Master Bank.bank\" with the buses and top-level snapshots, one \"NAME.bank\" per\n"
     "  bank with its events, snapshots and audio table, and \"Master Bank.strings.bank\" with every path.\n"
     "  Sound files are read beside DESC and each is decoded to check it. GUIDs not given are derived\n"
     "  from the paths, so a build repeats byte for byte. Any fault writes nothing; each bank is written\n"
     "  to a temporary file and renamed into place.\n"},
    {"texture",
     {"OUT", "TEXELS"},
     2,
     false,
     {{"--size", "WxH"}, {"--format", "argb8|dxt1"}, {"--mips", "N"}},
     RunTexture,
     "vhpack texture OUT TEXELS --size WxH [--format argb8|dxt1] [--mips N]\n"
     "  Write a texture resource (\".d3dtx\") of W x H texels into OUT. TEXELS are hexadecimal AARRGGBB values\n"
     "  separated by commas, row by row (the first row is the bottom one when drawn), or one value for all.\n"
     "  --format  argb8 (the default) stores the texels as they are; dxt1 encodes opaque 4 x 4 blocks\n"
     "  --mips    the number of mip levels (default 1; 0: every level); smaller levels average 2 x 2 texels\n"},
    {"font",
     {"OUT"},
     1,
     false,
     {},
     RunFont,
     "vhpack font OUT\n"
     "  Write the engine's default font (\".font\", the one the engine draws its debug and overlay text with\n"
     "  as \"default.font\") into OUT: the printable ASCII characters (32-126) of a built-in 8 x 8 bitmap on\n"
     "  one ARGB8 texture page of 128 x 64 texels, white with coverage in alpha, and an empty box for code 0,\n"
     "  which the font shows for every character it lacks. Lines are 10 units high, each glyph 6 wide.\n"},
    {"mesh",
     {"OUT", "MATERIAL"},
     2,
     false,
     {},
     RunMesh,
     "vhpack mesh OUT MATERIAL\n"
     "  Write a mesh resource (\".d3dmesh\") holding one textured triangle drawn with the material resource\n"
     "  MATERIAL (a \".prop\" name): one level, one batch, one vertex state of positions and texture\n"
     "  coordinates.\n"},
    {"material",
     {"OUT", "TEXTURE"},
     2,
     false,
     {},
     RunMaterial,
     "vhpack material OUT TEXTURE\n"
     "  Write a material resource (\".prop\") for both effect qualities: one texture slot (key \"Diffuse\n"
     "  Texture\", holding the texture resource TEXTURE, a \".d3dtx\" name), one opaque main pass, and the\n"
     "  blend mode Normal.\n"},
    {"scene",
     {"DIR", "NAME"},
     2,
     false,
     {{"--camera", "AGENT"},
      {"--caption", "TEXT"},
      {"--mesh", "AGENT=MESH@X,Y,Z"},
      {"--point-light", "AGENT@X,Y,Z"},
      {"--sun", "AGENT@X,Y,Z>X,Y,Z"},
      {"--cast-shadow", "AGENT"}},
     RunScene,
     "vhpack scene DIR NAME [--camera AGENT] [--caption TEXT] [--mesh AGENT=MESH@X,Y,Z]...\n"
     "             [--point-light AGENT@X,Y,Z]... [--sun AGENT@X,Y,Z>X,Y,Z]... [--cast-shadow AGENT]...\n"
     "  Write the scene resource \"NAME.scene\" into the game-data folder DIR: a scene named NAME with one\n"
     "  camera agent at the origin looking along +z (AGENT, default \"cam_NAME\"), whose class is the camera\n"
     "  module's set and which pushes itself as the scene's view camera when it is set up (\"Camera Push\"\n"
     "  true). The camera module's set (\"module_camera.prop\", its defaults) is written beside it, and the\n"
     "  renderable and light modules' sets (\"module_renderable.prop\", \"module_light.prop\") when an agent\n"
     "  uses them.\n"
     "  --camera AGENT  the camera agent's name\n"
     "  --caption TEXT  also a caption agent \"caption_NAME\" 5 units in front of the camera and 1.5 below,\n"
     "                  showing TEXT (styled-text markup: colour tags, inline images by texture name) in\n"
     "                  \"default.font\", centred, four times the font's size, with a drop shadow; its class\n"
     "                  is the styled-text module's set (\"module_text2.prop\"), written beside it\n"
     "  --mesh AGENT=MESH@X,Y,Z\n"
     "                an agent drawing the mesh resource MESH (a bare \".d3dmesh\" name) at X,Y,Z; repeatable\n"
     "  --point-light AGENT@X,Y,Z\n"
     "                a white point light at X,Y,Z, full strength within 1 unit and none beyond 12; repeatable\n"
     "  --sun AGENT@X,Y,Z>X,Y,Z\n"
     "                a \"Directional shadows\" light at the first point shining towards the second: it lights\n"
     "                nothing itself, it darkens what the casters hide from it; with it the scene's own agent\n"
     "                NAME (class \"module_scene.prop\", written beside) has \"After Effects Enabled\", the path\n"
     "                shadows are drawn on (render quality 1 and above); repeatable\n"
     "  --cast-shadow AGENT\n"
     "                the mesh agent AGENT casts shadows (\"Cast Shadow\"); repeatable\n"},
    {"prefs",
     {"OUT"},
     1,
     false,
     {{"--background-color", "R,G,B"}},
     RunPrefs,
     "vhpack prefs OUT [--background-color R,G,B]\n"
     "  Write a game's own preferences (a property set; as \"project.prop\" in a game folder the engine\n"
     "  moves its keys into the preferences at start-up, over the user's).\n"
     "  --background-color R,G,B\n"
     "                \"Background Color\", the colour the game's frame is cleared to, each channel a\n"
     "                whole number from 0 to 255 (stored as k/255)\n"},
};

const char kOverview[] =
    "usage: vhpack COMMAND ARGUMENTS...\n"
    "       vhpack help [COMMAND]   (or vhpack COMMAND --help) describes one command\n"
    "\n"
    "vhpack makes and reads resource archives: one container file holding many resources, each found by\n"
    "its bare file name without regard to ASCII case. Commands:\n"
    "\n";

const char kExitStatus[] =
    "\n"
    "Exit status: 0 success; 1 a failure (a missing, damaged or unknown file, refused content, a failed\n"
    "write); 2 a usage error (an unknown command or option, a missing or extra argument). Each failure\n"
    "and usage error is one line on standard error naming the argument and the reason.\n";

}  // namespace

int main(int argc, char** argv) {
    const ToolEngine engine;
    return RunCommandLine({"vhpack", kCommands, std::size(kCommands), kOverview, kExitStatus}, argc, argv);
}
