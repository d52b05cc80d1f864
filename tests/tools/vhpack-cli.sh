#!/bin/bash
# vhpack as people meet it: one table of command lines with the exit code and the output each must give
# (stdout and stderr together, lines joined by spaces), matched as a glob: most rows name the first
# words and end in '*'; an empty pattern means no output at all (no progress when stderr is no terminal).
# Rows run in order in one scratch folder, and later rows look at what earlier ones left.
# Usage: vhpack-cli.sh VHPACK TEST_ARCHIVE_WRITER
set -u
vhpack_tool=$1
archive_writer=$2
demo_sounds=$(cd "$(dirname "$0")/../../app/game/sound" && pwd)
sound_seeds=$(cd "$(dirname "$0")/../../fuzz/corpus/AudioSoundDecode" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
vhpack() { "$vhpack_tool" "$@"; }

mkdir -p in/sub dup/sub links linked-out
printf 'hi\n' > in/a.txt
printf 'yo\n' > in/sub/b.txt
printf 'one' > dup/a.txt
printf 'two' > dup/sub/A.TXT
printf 'secret' > outside.txt
printf 'mine' > links/own.txt
ln -s ../outside.txt links/out.txt
ln -s own.txt links/alias.txt
printf 'x = 1\n' > s.lua
ln -s s.lua s-link.lua
ln -s ../victim.txt linked-out/b.txt
# Archives vhpack would not make, from the engine's writer: a name that climbs out of the folder, and a
# good archive cut inside its entries.
"$archive_writer" hostile.vha '../evil.txt=pwn' 'fine.txt=ok' || exit 1
"$archive_writer" cut.vha 'one.txt=first resource' && truncate -s 40 cut.vha || exit 1

# Sound bank descriptions, each broken in one way, beside one good sound and one that is no sound.
mkdir -p sb
cp "$demo_sounds/click.wav" sb/click.wav
printf 'not a sound' > sb/noise.wav
: > sb/empty.wav
# An Ogg Vorbis file cut inside its headers: libvorbis keeps the stream's information it began, which the
# engine's leak suppressions name (foundation/memory/LeakSuppressions.cpp): the sanitized tool reports no leak.
cp "$sound_seeds/ogg_broken_header" sb/cut.ogg
sb_event() { printf '{"banks":[{"name":"B","events":[%s]}]%s}' "$1" "${2:-}" > "sb/$3.json"; }
sb_event '{"path":"event:/A","sound":"nope.wav"}' '' missing
sb_event '{"path":"event:/A","sound":"click.wav"},{"path":"event:/A","sound":"click.wav"}' '' duplicate
sb_event '{"path":"event:/A","sound":"click.wav"}' ',"buses":[{"path":"bus:/Music","parent":"bus:/Nowhere"}]' orphan
sb_event '{"path":"event:/A","sound":"click.wav"}' ',"buses":[{"path":"bus:/A","parent":"bus:/B"},{"path":"bus:/B","parent":"bus:/A"}]' circle
sb_event '{"path":"event:/A","sound":"click.wav","parameters":[{"name":"P","type":"fancy"}]}' '' fancy
sb_event '{"path":"event:/A","sound":"noise.wav"}' '' undecodable
sb_event '{"path":"event:/A","sound":"empty.wav"}' '' emptysound
sb_event '{"path":"event:/A","sound":"cut.ogg"}' '' cutogg
sb_event '{"path":"event:/A","sound":"click.wav","bus":"bus:/Music"}' '' nobus

# exit code | output pattern | command line
rows=(
  "0|usage: vhpack COMMAND*vhpack create OUT DIR*--follow-outside-links*vhpack extract FILE --all DIR*Exit status:*|vhpack --help"
  "0|vhpack create OUT DIR*--encipher*|vhpack help create"
  "0|vhpack list FILE *|vhpack list --help"
  "0|vhpack check FILE *carries no checksum*|vhpack check --help"
  "2|vhpack: missing command*|vhpack"
  "2|vhpack: unknown command 'pack'*|vhpack pack out.vha in"
  "2|vhpack: unknown command 'pack'*|vhpack help pack"
  "2|vhpack create: unknown option '--compres'*|vhpack create plain.vha in --compres"
  "2|vhpack create: missing DIR*|vhpack create plain.vha"
  "2|vhpack list: unexpected argument 'extra'*|vhpack list plain.vha extra"
  "2|vhpack extract: missing value for '--all' (DIR)*|vhpack extract plain.vha --all"
  "2|vhpack extract: --force works only with --all DIR*|vhpack extract plain.vha a.txt --force"
  "1|vhpack: none.vha: no such file|vhpack list none.vha"
  "1|vhpack: in/a.txt: not an archive*|vhpack check in/a.txt"
  "1|vhpack: in: is a folder, not a file|vhpack list in"
  "1|vhpack: cut.vha: truncated*|vhpack check cut.vha"
  "1|vhpack: none: no such folder|vhpack create plain.vha none"
  "0||vhpack create plain.vha in"
  "0|vhpack: note: --encipher compresses too*|vhpack create sealed.vha in --encipher"
  "0|a.txt 3 b.txt 3|vhpack list sealed.vha"
  "0|plain.vha: ok, 2 resources, 6 B: verified structure, offsets and names; a plain archive carries no checksum of its payload*|vhpack check plain.vha"
  "0|sealed.vha: ok, 2 resources, *deciphering and decoding of every page*no checksum is stored*|vhpack check sealed.vha"
  "1|vhpack: plain.vha: holds no resource named 'c.txt'|vhpack extract plain.vha c.txt"
  # Two files of one name are refused naming both; the failed create leaves the old archive as it was.
  "1|vhpack: dup/sub/A.TXT: same resource name as dup/a.txt*|vhpack create plain.vha dup"
  "0|a.txt 3 b.txt 3|vhpack list plain.vha"
  "0||find . -name '.*.vhpack-*'"
  # The output inside the folder it archives is not archived into itself on the second run.
  "0||vhpack create in/self.vha in"
  "0|vhpack: note: in/self.vha: the output archive itself, not archived|vhpack create in/self.vha in"
  "0|a.txt 3 b.txt 3|vhpack list in/self.vha"
  # A link inside the folder is archived under its own name; a link out of it only when asked.
  "1|vhpack: links/out.txt: a symbolic link to */outside.txt, outside links (give --follow-outside-links*|vhpack create linked.vha links"
  "1|vhpack: linked.vha: no such file|vhpack list linked.vha"
  "0||vhpack create linked.vha links --follow-outside-links"
  "0|alias.txt 4 out.txt 6 own.txt 4|vhpack list linked.vha"
  # A script is never enciphered over itself, whatever path names it.
  "2|vhpack script: OUT './s.lua' is the input file 's.lua' itself*|vhpack script s.lua ./s.lua"
  "2|vhpack script: OUT 's-link.lua' is the input file 's.lua' itself*|vhpack script s.lua s-link.lua"
  "0|x = 1|cat s.lua"
  # Hostile names: list and check refuse them in the same words, extract --all writes nothing.
  "0|../evil.txt 3 refused: resource ????????????????: name climbs out of its folder (..) fine.txt 2|vhpack list hostile.vha"
  "1|vhpack: hostile.vha: \"../evil.txt\" refused: resource ????????????????: name climbs out of its folder (..)|vhpack check hostile.vha"
  "1|vhpack: hostile.vha: \"../evil.txt\" refused: resource ????????????????: name climbs out of its folder (..); nothing extracted|vhpack extract hostile.vha --all hostile-out"
  "1||test -e evil.txt -o -e hostile-out"
  # Extracting everything: never over an existing file without --force, never through a link.
  "0||vhpack extract plain.vha --all out"
  "0|hi yo|cat out/a.txt out/b.txt"
  "1|vhpack: out/a.txt: exists (give --force to overwrite); nothing extracted|vhpack extract plain.vha --all out"
  "0||vhpack extract plain.vha --all out --force"
  "1|vhpack: linked-out/b.txt: a symbolic link, never written through; nothing extracted|vhpack extract plain.vha --all linked-out --force"
  "1||test -e victim.txt"
  # Sound banks: a broken description names its fault and writes nothing; the demo builds byte for byte.
  "1|vhpack: sb/missing.json: bank 1 event 1: sb/nope.wav: no such file|vhpack soundbank sb/missing.json sb-out"
  "1|vhpack: sb/duplicate.json: bank 1 event 2: duplicate path 'event:/A'|vhpack soundbank sb/duplicate.json sb-out"
  "1|vhpack: sb/orphan.json: bus 1: no parent bus 'bus:/Nowhere'|vhpack soundbank sb/orphan.json sb-out"
  "1|vhpack: sb/circle.json: bus tree too deep or circular|vhpack soundbank sb/circle.json sb-out"
  "1|vhpack: sb/fancy.json: bank 1 event 1 parameter 1: unknown parameter type 'fancy'|vhpack soundbank sb/fancy.json sb-out"
  "1|vhpack: sb/undecodable.json: bank 1 event 1: noise.wav: does not decode*|vhpack soundbank sb/undecodable.json sb-out"
  "1|vhpack: sb/emptysound.json: bank 1 event 1: empty.wav: is an empty file (0 bytes), not a sound|vhpack soundbank sb/emptysound.json sb-out"
  "1|vhpack: sb/cutogg.json: bank 1 event 1: cut.ogg: does not decode (the file is not a sound this runtime reads)*|vhpack soundbank sb/cutogg.json sb-out"
  "1||vhpack soundbank sb/cutogg.json sb-out 2>&1 | grep leaked"
  "1|vhpack: sb/nobus.json: bank 1 event 1: no bus 'bus:/Music'|vhpack soundbank sb/nobus.json sb-out"
  "1||test -e sb-out"
  "2|vhpack soundbank: missing OUTDIR*|vhpack soundbank sb/missing.json"
  "0||vhpack soundbank '$demo_sounds/soundbank.json' demo1"
  "0||vhpack soundbank '$demo_sounds/soundbank.json' demo2"
  "0||diff -r demo1 demo2"
  "0|Demo.bank Dialog.bank Dialog.bankwavemap Master Bank.bank Master Bank.strings.bank master.audiobus soundbank.soundeventbankmap|ls demo1"
  # Scenes: placed meshes and lights bring their modules' sets; a malformed placement is refused, nothing written.
  "0||mkdir -p scene && vhpack scene scene Room --mesh Box=box.d3dmesh@0,0,4 --point-light Lamp@-1.5,1.5,2.5"
  "0|Room.scene module_camera.prop module_light.prop module_renderable.prop|ls scene"
  "2|vhpack scene: --mesh takes AGENT=MESH.d3dmesh@X,Y,Z*|vhpack scene scene Bad --mesh Box=box.d3dmesh@0,0"
  "2|vhpack scene: --mesh takes AGENT=MESH.d3dmesh@X,Y,Z*|vhpack scene scene Bad --mesh Box=../box.d3dmesh@0,0,4"
  "2|vhpack scene: --point-light takes AGENT@X,Y,Z*|vhpack scene scene Bad --point-light Lamp@1,x,2"
  "2|vhpack scene: two agents have one name*|vhpack scene scene Bad --mesh Lamp=box.d3dmesh@0,0,4 --point-light Lamp@0,1,2"
  # A sun (with a caster) brings the scene's own agent and its module's set; a sun aimed at its own place, a
  # caster that no mesh makes are refused.
  "0||mkdir -p sunny && vhpack scene sunny Yard --mesh Box=box.d3dmesh@0,0,4 --sun 'Sun@-4,5,2>0,0,4' --cast-shadow Box"
  "0|Yard.scene module_camera.prop module_light.prop module_renderable.prop module_scene.prop|ls sunny"
  "2|vhpack scene: --sun takes AGENT@X,Y,Z>X,Y,Z*|vhpack scene scene Bad --sun 'Sun@1,2,3>1,2,3'"
  "2|vhpack scene: --sun takes AGENT@X,Y,Z>X,Y,Z*|vhpack scene scene Bad --sun Sun@1,2,3"
  "2|vhpack scene: --cast-shadow names an agent that no --mesh makes*|vhpack scene scene Bad --point-light Lamp@0,1,2 --cast-shadow Lamp"
  "1||test -e scene/Bad.scene"
)

failures=0
for row in "${rows[@]}"; do
  IFS='|' read -r expected pattern command <<< "$row"
  output=$(eval "$command" 2>&1)
  code=$?
  output=${output//$'\n'/ }
  # shellcheck disable=SC2053
  if [[ $code -ne $expected || $output != $pattern ]]; then
    echo "FAIL: $command: exit $code (want $expected), output: $output"
    failures=$((failures + 1))
  fi
done

if [[ $failures -ne 0 ]]; then
  echo "$failures of ${#rows[@]} rows failed"
  exit 1
fi
echo "all ${#rows[@]} rows passed"
