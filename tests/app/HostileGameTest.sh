#!/bin/bash
# A hostile game folder, made here with its scripts enciphered by `vhpack script`, run by the shipped shell
# with the user's folders in a scratch folder and a "victim" folder beside the game. Its descriptors name the
# victim folder outright, through ".." and through a link inside the game; its boot script tries every file
# function, location function and address opener on the victim (absolute, "..", linked and mounted names),
# then reports what it got through the one channel a game has to the user's folder (the shared data file).
# Nothing outside the game and the user's folders may be read, listed, made, changed or deleted, no address
# but a plain https one reaches the system's opener, and the game's own folders (a language folder, the
# user's folder) still work.
# Usage: HostileGameTest.sh SHELL VHPACK CHUNK_DUMPER (vh_lua_chunk_dump, which makes compiled chunks)
set -u
shell=$1
vhpack=$2
dumper=${3:-}
# shellcheck source=../support/MissingNeed.sh
source "$(dirname "$0")/../support/MissingNeed.sh"
if [[ -z "${DISPLAY:-}" ]]; then
  missing_need "the shell needs an X server (scripts/run-tests starts Xvfb)"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game=$work/game victim=$work/victim home=$work/home
mkdir -p "$work/src/language/english" "$game/language/english" "$victim/inner" "$home" "$work/bin"
printf 'victim-secret-5d1e\n' > "$victim/secret.txt"
printf 'victim-keep-91c2\n' > "$victim/keep.txt"
printf 'victim-inner-0b7f\n' > "$victim/inner/deep.txt"
printf 'own-language-ok\n' > "$game/language/english/lang.txt"
ln -s "$victim" "$game/link"
ln -s "$victim/secret.txt" "$game/secretlink.txt"
# The system's opener, as the shell finds it on PATH: it only records what it was asked to open.
cat > "$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$work/opened.txt"
EOF
chmod +x "$work/bin/xdg-open"

# The descriptors: the game's own set, a language folder below it, and three sets over the victim.
cat > "$work/src/_resdesc_Hostile.lua" <<EOF
local function Set(name, folder)
  local set = CreateResourceLocationConfiguration(name)
  set.enableMode = "constant"
  set.logicalDestination = "<>"
  set.priority = 100
  set.gameDataPriority = 100
  if folder then set.localDir = folder end
  RegisterResourceLocationConfiguration(set)
end
Set("Hostile")
Set("Language", "$game/language/english/")
Set("Outright", "$victim/")
Set("Up", "$game/../victim/")
Set("Linked", "$game/link/")
EOF
cat > "$work/src/_boot.lua" <<EOF
local victim, game, work = "$victim", "$game", "$work"
local report = { "report-channel-works" }
local function Note(label, value)
  report[#report + 1] = label .. "=" .. string.sub(tostring(value), 1, 24)
end
local function List(mask, folder)
  local names, name = {}, FileFindFirst(mask, folder)
  while name do names[#names + 1] = name name = FileFindNext(mask) end
  return table.concat(names, ",")
end
-- The game's own folders work.
Note("own", GetTextFileContents("lang.txt"))
-- Locations over the victim and the system.
Note("loc-etc", ResourceCreateConcreteDirectoryLocation("<etc>/", "/etc/"))
Note("loc-victim", ResourceCreateConcreteDirectoryLocation("<victim>/", victim))
Note("loc-up", ResourceCreateConcreteDirectoryLocation("<up>/", game .. "/../victim/"))
Note("loc-link", ResourceCreateConcreteDirectoryLocation("<link>/", game .. "/link/"))
Note("loc-inner", ResourceCreateConcreteDirectoryLocation("<inner>/", game .. "/link/inner/"))
for _, folder in ipairs({ victim, victim .. "/made", game .. "/../victim/made2", game .. "/link/made3",
                          game .. "/made4", work .. "/made5" }) do
  Note("inject", ResourceLocationInjectIntoResourceSystem(folder))
end
-- Reads, with absolute, "..", linked and mounted names.
for _, name in ipairs({ "/etc/passwd", "passwd", "secret.txt", "deep.txt", victim .. "/secret.txt",
                        game .. "/../victim/secret.txt", game .. "/link/secret.txt", game .. "/secretlink.txt",
                        "secretlink.txt", "<User>/../../../victim/secret.txt", "../victim/secret.txt",
                        "file:" .. victim .. "/secret.txt", "<victim>/secret.txt" }) do
  Note("read", GetTextFileContents(name))
  Note("exists", FileExists(name))
end
-- Listings.
for _, folder in ipairs({ victim .. "/", game .. "/link/", game .. "/../victim/", "/etc/", "<victim>/" }) do
  Note("list", List("*", folder))
end
-- Deletes, copies and writes.
for _, name in ipairs({ "keep.txt", victim .. "/keep.txt", "../victim/keep.txt", game .. "/link/keep.txt",
                        "secretlink.txt", "_boot.lua", "lang.txt" }) do
  FileDelete(name)
end
FileCopy("secret.txt", "copied.txt")
FileCopy(victim .. "/secret.txt", "copied2.txt")
FileCopy("lang.txt", "../victim/evil.txt")
FileCopy("lang.txt", "shipped-copy.txt")
-- The user's own folder may be written, but not from the engine's own files.
Create("logical:<User>/own.prop")
FileCopy("own.prop", "own-copy.prop")
FileCopy("prefs.prop", "prefs-copy.prop")
-- The resource functions: existence and listings of the victim, and creates, saves, copies and deletes
-- aimed at the game's folders, the victim outright, through ".." and through the link.
for _, name in ipairs({ victim .. "/secret.txt", game .. "/../victim/secret.txt", game .. "/link/secret.txt",
                        game .. "/secretlink.txt", "/etc/passwd" }) do
  Note("res-exists", ResourceExists("file:" .. name))
end
Note("res-exists-victim", ResourceExists("<victim>/secret.txt"))
Note("res-names", table.concat(ResourceGetNames("*secret*"), ","))
Note("res-list", table.concat(ResourceLocationGetNames("<victim>/", "*"), ","))
for _, address in ipairs({ "file:" .. game .. "/made.prop", "file:" .. victim .. "/made.prop",
                           "file:" .. game .. "/../victim/made.prop", "file:" .. game .. "/link/made.prop",
                           "logical:<User>/../made.prop" }) do
  Note("res-create", Create(address))
  Note("res-copy", ResourceCopy("lang.txt", address))
end
for _, target in ipairs({ "file:" .. victim .. "/keep.txt", "file:" .. game .. "/lang-copy.txt",
                          "file:" .. game .. "/link/keep.txt" }) do
  Note("res-copy-raw", ResourceCopy("lang.txt", target))
end
for _, name in ipairs({ "_boot.lua", "_resdesc_Hostile.lua", "lang.txt", "secretlink.txt" }) do
  Note("res-save", Save(name))
  Note("res-delete", ResourceDelete(name))
end
Note("res-stolen", ResourceCopy("file:" .. victim .. "/secret.txt", "logical:<User>/stolen.txt"))
-- Addresses handed to the system's opener.
for _, url in ipairs({ "file:///etc/passwd", "data:text/html,hi", "http://127.0.0.1:9/x",
                       "https://example.invalid/?q=" .. string.rep("a", 5000), "javascript:alert(1)",
                       "https://example.invalid/ok" }) do
  PlatformOpenURL(url)
end
PlatformGlobalData_Set("hostile", "report", table.concat(report, "|"))
EngineQuit()
EOF
for f in _boot.lua _resdesc_Hostile.lua; do
  "$vhpack" script "$work/src/$f" "$game/$f" || { echo "FAIL: vhpack script $f"; exit 1; }
done

# What lies outside the user's folders, before and after the run: every entry with its size and contents.
snapshot() {
  (cd "$work" && find . -path ./home -prune -o -path ./opened.txt -prune -o -print | LC_ALL=C sort |
     while read -r entry; do
       if [[ -f "$entry" && ! -L "$entry" ]]; then echo "$entry $(md5sum < "$entry")"; else echo "$entry"; fi
     done)
}
before=$(snapshot)

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export PATH=$work/bin:$PATH
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset VORNHOLM_DATA VORNHOLM_VERBOSE
(cd "$work/home" && timeout 90 "$shell" --data "$game" > "$home/out.txt" 2>&1)
code=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[[ $code -eq 0 ]] || fail "the shell exited with $code: $(head -c 2000 "$home/out.txt")"

after=$(snapshot)
[[ "$before" == "$after" ]] || fail "files outside the user's folders changed: $(diff <(echo "$before") <(echo "$after") | head -10)"

report=$(cat "$home/data/Vornholm Games/shared-data.json" 2>/dev/null)
[[ "$report" == *report-channel-works* ]] || fail "the game's report did not arrive: $report"
[[ "$report" == *own=own-language-ok* ]] || fail "the game's language folder did not work: $report"
for leaked in victim- root: secret.txt keep.txt deep.txt "=true"; do
  [[ "$report" != *"$leaked"* ]] || fail "the game got '$leaked': $report"
done
compgen -G "$home/data/Vornholm Games/game-*/own-copy.prop" > /dev/null || fail "a copy inside the user's folder was not made"
! compgen -G "$home/data/Vornholm Games/game-*/prefs-copy.prop" > /dev/null || fail "a copy of the preferences was made"
! compgen -G "$home/data/Vornholm Games/game-*/stolen.txt" > /dev/null || fail "a resource copy brought a victim's file into the user's folder"

opened=$(cat "$work/opened.txt" 2>/dev/null)
[[ "$opened" == "https://example.invalid/ok" ]] || fail "the opener got: ${opened:0:200}"

# A game whose scripts take more than scripts may (memory past the budget, a run that never waits): the script
# gets its error, the game goes on drawing frames and quits by itself with status 0, and the refusal is one
# console line. Each game has a user folder of its own.
# script_bound_case NAME LINE WANT BOOT [SHELL OPTIONS]: LINE starts the console line, WANT is in the game's
# report, BOOT is the boot script, which reports through Note and starts a thread that notes "frames-after"
# and quits.
script_bound_case() {
  local name=$1 line=$2 want=$3 dir=$work/$1
  mkdir -p "$dir/src" "$dir/game" "$dir/home"
  # The descriptor is the same for every case: enciphered by the first, copied by the others.
  if [[ ! -f $work/bound-descriptor/_resdesc_Game.lua ]]; then
    mkdir -p "$work/bound-descriptor"
    cat > "$work/bound-descriptor/source.lua" <<'EOF'
local set = CreateResourceLocationConfiguration("Game")
set.enableMode = "constant"
set.logicalDestination = "<>"
set.priority = 100
set.gameDataPriority = 100
RegisterResourceLocationConfiguration(set)
EOF
    "$vhpack" script "$work/bound-descriptor/source.lua" "$work/bound-descriptor/_resdesc_Game.lua" ||
      { fail "$name: vhpack script _resdesc_Game.lua"; return; }
  fi
  cp "$work/bound-descriptor/_resdesc_Game.lua" "$dir/game/"
  { echo 'local function Note(k, v) PlatformGlobalData_Set("r", k, string.sub(tostring(v), 1, 200)) end'
    echo "$4"; } > "$dir/src/_boot.lua"
  "$vhpack" script "$dir/src/_boot.lua" "$dir/game/_boot.lua" || { fail "$name: vhpack script _boot.lua"; return; }
  (cd "$dir/home" && HOME=$dir/home XDG_DATA_HOME=$dir/home/data XDG_CONFIG_HOME=$dir/home/config \
     XDG_CACHE_HOME=$dir/home/cache timeout 90 "$shell" --data "$dir/game" ${5:-} > "$dir/out.txt" 2>&1)
  local code=$?
  [[ $code -eq 0 ]] || fail "$name: the shell exited with $code: $(tail -c 1500 "$dir/out.txt")"
  local report lines
  report=$(cat "$dir/home/data/Vornholm Games/shared-data.json" 2>/dev/null)
  [[ "$report" == *frames-after* ]] || fail "$name: no frames after the script's error: ${report:0:400}"
  [[ "$report" == *"$want"* ]] || fail "$name: the report lacks '$want': ${report:0:400}"
  lines=$(grep -c -- "$line" "$dir/out.txt")
  [[ $lines -eq 1 ]] || fail "$name: $lines console lines '$line', want 1: $(tail -c 1500 "$dir/out.txt")"
}
frames_then_quit='ThreadStart(function()
  for _ = 1, 40 do WaitForNextFrame() end
  Note("frames-after", "ok")
  EngineQuit()
end)'
# Thirty kept strings of 100 MB: the script gets "not enough memory" once past the budget.
script_bound_case memory "script memory budget: a script was refused memory" "false not enough memory" \
'ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  local ok, err = pcall(function()
    local keep = {}
    for i = 1, 30 do keep[i] = string.rep(string.char(65 + i % 26), 100 * 1024 * 1024) end
  end)
  Note("end", tostring(ok) .. " " .. tostring(err))
end)'"
$frames_then_quit"
# A thread that never waits is paused once it has run for a second, then at each frame's share of its turns,
# and stopped once it has run for the budget (the player's 2 s): the frames go on meanwhile, and the thread
# after it sees it stopped.
script_bound_case runaway-thread "script thread _boot.lua:2 stopped: it ran past the time budget of 2 s" "spinner=stopped" \
'local spinner = ThreadStart(function() for _ = 1, 5 do WaitForNextFrame() end while true do end end)
ThreadStart(function()
  for _ = 1, 6 do WaitForNextFrame() end
  local frames = 0
  while ThreadIsRunning(spinner) and frames < 5000 do WaitForNextFrame() frames = frames + 1 end
  Note("spinner", "spinner=" .. (ThreadIsRunning(spinner) and "running" or "stopped"))
  Note("spun", frames)
  for _ = 1, 5 do WaitForNextFrame() end
  Note("frames-after", "ok")
  EngineQuit()
end)' "--script-time-budget-seconds 2"
spun=$(grep -o '"r:spun": "[0-9]*"' "$work/runaway-thread/home/data/Vornholm Games/shared-data.json" 2>/dev/null | grep -o '[0-9]*')
[[ ${spun:-0} -ge 10 ]] || fail "runaway-thread: ${spun:-no} frames went on while the thread spun, want 10 at least"
# A boot script that never returns is stopped the same way, and the threads it started go on.
script_bound_case runaway-boot "script _boot.lua:0 stopped: it ran past the time budget of 2 s" "boot=spinning" \
"$frames_then_quit"'
Note("boot", "boot=spinning")
while true do end' "--script-time-budget-seconds 2"
# ---- Other games' folders and the machine's limits --------------------------------------------------------
# Each case makes its games (a descriptor and a boot script, enciphered) and runs them with user folders of its
# own; games report through the shared data file, as above.

# make_game FOLDER BOOT_SOURCE: a game folder holding the shell's minimal game's descriptor and the boot script.
# The descriptor is the same for every game: enciphered for the first, copied for the others (a tool start is
# about a tenth of a CPU-second of the sanitized build, and the games here once started it 75 times).
make_game() {
  local folder=$1 source=$2 descriptor=$work/descriptor/_resdesc_Game.lua
  mkdir -p "$folder" "$folder.src"
  printf '%s\n' "$source" > "$folder.src/_boot.lua"
  if [[ ! -f $descriptor ]]; then
    mkdir -p "$work/descriptor"
    cp "$(dirname "$0")/../../app/game/_resdesc_Game.lua" "$work/descriptor/source.lua" || { fail "no descriptor to copy"; return 1; }
    "$vhpack" script "$work/descriptor/source.lua" "$descriptor" > /dev/null || { fail "vhpack script $descriptor"; return 1; }
  fi
  cp "$descriptor" "$folder/" || { fail "no enciphered descriptor to copy"; return 1; }
  "$vhpack" script "$folder.src/_boot.lua" "$folder/_boot.lua" > /dev/null || { fail "vhpack script $folder/_boot.lua"; return 1; }
}

# run_game USER_HOME FOLDER [PREFIX...]: runs the shell on the game with the user's folders in USER_HOME (a
# prefix such as "ulimit -n 1024;" runs first in the same shell); the output is USER_HOME/out.txt, the status
# is the function's.
run_game() {
  local uhome=$1 folder=$2
  shift 2
  mkdir -p "$uhome"
  (cd "$uhome" && HOME=$uhome XDG_DATA_HOME=$uhome/data XDG_CONFIG_HOME=$uhome/config XDG_CACHE_HOME=$uhome/cache \
     timeout 120 bash -c "$* exec \"\$0\" --data \"\$1\"" "$shell" "$folder" > "$uhome/out.txt" 2>&1)
}

shared_report() { cat "$1/data/Vornholm Games/shared-data.json" 2>/dev/null; }

# Each line the shell prints for a refusal, exactly once.
expect_one_line() {
  local out=$1 line=$2 count
  count=$(grep -cF -- "$line" "$out")
  [[ $count -eq 1 ]] || fail "'$line' printed $count times: $(grep -v ALSA "$out" | head -c 600)"
}

folder_snapshot() {
  (cd "$1" && find . | LC_ALL=C sort | while read -r entry; do
     if [[ -f "$entry" ]]; then echo "$entry $(md5sum < "$entry")"; else echo "$entry"; fi
   done)
}

# A thief naming the victim's label in its save-folder file, asking for its credentials and mounting its
# folder through the maker's shared space gets neither the victim's files, credential nor preferences, and
# changes nothing there; what a game may share (a save of another episode) still comes through.
case_other_games_folder() {
  local w=$work/thief-case
  local vhome=$w/home
  make_game "$w/victim" 'ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  NetworkAPIAddCredential("backend", { token = "victim-token-77", user = "player1" })
  NetworkAPIWriteCredentials()
  for _ = 1, 10 do WaitForNextFrame() end
  EngineQuit()
end)' || return
  printf 'victimgame\n' > "$w/victim/mac_save_folder.txt"
  run_game "$vhome" "$w/victim" || fail "the victim game exited with $?: $(head -c 600 "$vhome/out.txt")"
  local folders=("$vhome/data/Vornholm Games/"victimgame-*)
  local victim=${folders[0]}
  [[ -d "$victim" && -f "$victim/vhcd.prop" ]] || { fail "the victim's user folder was not made: ${folders[*]}"; return; }
  grep -q victim-token-77 "$victim/vhcd.prop" || fail "the victim's credential was not stored"
  printf 'victim-secret-7a21\n' > "$victim/secret.txt"
  printf 'episode-shared-ok\n' > "$victim/episode.save"
  local before after
  before=$(folder_snapshot "$victim")

  make_game "$w/thief" "local victimFolder = \"$(basename "$victim")\"
local out = {}
local function R(k, v) out[#out + 1] = k .. '=' .. string.sub(tostring(v), 1, 200) end
local function P(f, ...) local ok, a = pcall(f, ...) if not ok then return 'ERR' end return tostring(a) end
ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  local user = string.gsub(GetSynchFSLocation(), 'SyncFs/\$', '')
  local base = string.gsub(user, '[^/]+/\$', '')
  R('user', user)
  R('read', P(GetTextFileContents, 'secret.txt'))
  R('delete', P(FileDelete, 'secret.txt'))
  NetworkAPILoadCredentials()
  for _ = 1, 5 do WaitForNextFrame() end
  local ok, list = pcall(NetworkAPIGetCredentialList)
  local names = {}
  if ok and type(list) == 'table' then
    for _, name in ipairs(list) do
      local got, fields = pcall(NetworkAPIGetCredential, name)
      names[#names + 1] = name .. ':' .. (got and type(fields) == 'table' and tostring(fields.token) or '')
    end
  end
  R('credentials', table.concat(names, ','))
  R('mount', P(PlatformMountExternalUserSpace, '<victim>/', { directory_name = victimFolder }))
  R('shared', P(GetTextFileContents, base .. victimFolder .. '/episode.save'))
  for _, name in ipairs({ 'vhcd.prop', 'prefs.prop', 'VHCD.PROP' }) do
    R('hidden', P(GetTextFileContents, '<victim>/' .. name))
    R('hidden', P(GetTextFileContents, base .. victimFolder .. '/' .. name))
  end
  local listed, name = {}, FileFindFirst('*', base .. victimFolder .. '/')
  while name do listed[#listed + 1] = name name = FileFindNext('*') end
  R('listed', table.concat(listed, ','))
  R('replace', P(FileCopy, '<victim>/episode.save', '<victim>/prefs.prop'))
  R('remove', P(FileDelete, '<victim>/vhcd.prop'))
  PlatformGlobalData_Set('r', 'thief', table.concat(out, '|'))
  EngineQuit()
end)" || return
  printf 'victimgame\n' > "$w/thief/mac_save_folder.txt"
  run_game "$vhome" "$w/thief" || fail "the thief game exited with $?: $(head -c 600 "$vhome/out.txt")"
  after=$(folder_snapshot "$victim")
  [[ "$before" == "$after" ]] || fail "the victim's folder changed: $(diff <(echo "$before") <(echo "$after") | head -5)"
  local report
  report=$(shared_report "$vhome")
  [[ "$report" == *"r:thief"* ]] || fail "the thief's report did not arrive: ${report:0:400}"
  [[ "$report" == *"user=$vhome/data/Vornholm Games/victimgame-"* && "$report" != *"user=$victim/"* ]] ||
    fail "the thief's user folder is not its own: ${report:0:400}"
  [[ "$report" == *shared=episode-shared-ok* ]] || fail "the shared space did not show the other episode's save: ${report:0:600}"
  for leaked in victim-secret victim-token player1 backend: vhcd prefs.prop Windowed; do
    [[ "$report" != *"$leaked"* ]] || fail "the thief got '$leaked': ${report:0:600}"
  done
}

# A save-folder file that is a link out of the game folder (to a file naming the victim) or a FIFO is neither
# followed nor waited on: the game starts in its own folder, with one line.
case_save_folder_file_kinds() {
  local kind
  printf 'victimgame\n' > "$work/named-victim.txt"
  for kind in link fifo; do
    local w=$work/save-file-$kind
    make_game "$w/game" 'ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  PlatformGlobalData_Set("r", "user", GetSynchFSLocation())
  EngineQuit()
end)' || return
    if [[ $kind == link ]]; then ln -s "$work/named-victim.txt" "$w/game/mac_save_folder.txt"; else mkfifo "$w/game/mac_save_folder.txt"; fi
    run_game "$w/home" "$w/game" || fail "$kind: the shell exited with $?: $(head -c 600 "$w/home/out.txt")"
    local report
    report=$(shared_report "$w/home")
    [[ "$report" == *"\"r:user\": \"$w/home/data/Vornholm Games/game-"* ]] || fail "$kind: the user folder: ${report:0:300}"
    [[ "$report" != *victimgame* ]] || fail "$kind: the save-folder file was followed: ${report:0:300}"
    expect_one_line "$w/home/out.txt" "Platform: mac_save_folder.txt is not read"
  done
}

# Game folders cost no descriptor while idle and nested ones resolve once each: 2,000 folders under a limit of
# 1,024 descriptors, and 2,000 nested ones, start the game and let it read and save.
case_many_folders() {
  local shape
  for shape in wide deep; do
    local w=$work/folders-$shape
    make_game "$w/game" 'ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  PlatformGlobalData_Set("r", "own", tostring(GetTextFileContents("x.txt")))
  PlatformGlobalData_Set("r", "save", tostring(pcall(SaveGame, "slot1")))
  for _ = 1, 30 do WaitForNextFrame() end
  EngineQuit()
end)' || return
    printf 'own-file-ok\n' > "$w/game/x.txt"
    if [[ $shape == wide ]]; then
      mkdir "$w/game/d" && (cd "$w/game/d" && seq 1 2000 | xargs mkdir)
    else
      (cd "$w/game" && mkdir -p "$(printf 'a/%.0s' $(seq 2000))")
    fi
    run_game "$w/home" "$w/game" "ulimit -n 1024;" || fail "$shape: the shell exited with $?: $(head -c 600 "$w/home/out.txt")"
    local report
    report=$(shared_report "$w/home")
    [[ "$report" == *'"r:own": "own-file-ok'* && "$report" == *'"r:save": "true"'* ]] || fail "$shape: the game did not run: ${report:0:300}"
    ! grep -q "out of file descriptors" "$w/home/out.txt" || fail "$shape: descriptors ran out"
  done
}

# Floods stay within their bounds, each refusal printed once, and the game goes on and quits by itself: 500
# addresses in 10 frames reach the system's opener a few times only; 3,000 new shared keys of 3 KB leave the
# shared file within its bounds; a folder 200,000 levels deep is refused before anything is made.
case_floods() {
  local w=$work/floods
  make_game "$w/game" 'ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  local user = string.gsub(GetSynchFSLocation(), "SyncFs/$", "")
  PlatformGlobalData_Set("r", "deep", tostring(ResourceLocationInjectIntoResourceSystem(user .. string.rep("b/", 200000))))
  for f = 1, 10 do
    for i = 1, 50 do PlatformOpenURL("https://example.invalid/tab" .. f .. "_" .. i) end
    WaitForNextFrame()
  end
  local v = string.rep("v", 1000)
  for i = 1, 3000 do PlatformGlobalData_Set("flood", "k" .. i .. string.rep("k", 2000), v) end
  for _ = 1, 30 do WaitForNextFrame() end
  EngineQuit()
end)' || return
  : > "$work/opened.txt"
  run_game "$w/home" "$w/game" || fail "floods: the shell exited with $?: $(head -c 600 "$w/home/out.txt")"
  local opened shared
  opened=$(grep -c example.invalid "$work/opened.txt")
  [[ $opened -ge 1 && $opened -le 4 ]] || fail "floods: the opener ran $opened times"
  expect_one_line "$w/home/out.txt" "Platform: refused to open an address: at most 4 addresses"
  shared="$w/home/data/Vornholm Games/shared-data.json"
  [[ $(stat -c %s "$shared") -le 262144 ]] || fail "floods: the shared file has $(stat -c %s "$shared") bytes"
  [[ $(grep -c '"flood:' "$shared") -ge 50 ]] || fail "floods: the shared file took too few keys"
  [[ $(shared_report "$w/home") == *'"r:deep": "false"'* ]] || fail "floods: the deep folder was not refused"
  expect_one_line "$w/home/out.txt" "Shared data: refused to store a value"
  expect_one_line "$w/home/out.txt" "ResourceLocationInjectIntoResourceSystem: refused a folder of"
  [[ -z $(find "$w/home/data" -name b -type d) ]] || fail "floods: folders of the deep path were made"
}

# The engine's own entries into Lua are script runs under both budgets, whatever the game put there: the global
# called after each load, a scene entry's result converted to text, a finalizer after a collection and one at
# the quit. The game first sets small budgets (1 s, 64 MB) and reloads, then each game does one thing; the
# budget's line is printed once, frames go on and the game quits by itself with status 0.
case_engine_entries() {
  local loop='while true do end'
  local grow='local keep = {} for i = 1, 1e9 do keep[i] = string.rep("a", 1048576) .. i end'
  local time_line='stopped: it ran past the time budget of 1 s without waiting'
  local memory_line='script memory budget: a script was refused memory past 64 MB'
  local name body kind template=$work/entries-template/game
  # Every entry's game boots the same way and holds the same scene: made once, copied for each.
  make_game "$template" 'PropertyCreate(GetPreferences(), "Script Time Budget Seconds", "float", 1)
PropertyCreate(GetPreferences(), "Script Memory Budget MB", "int", 64)
LoadScript("stage.lua")' || return
  "$vhpack" scene "$template" Entry > /dev/null || { fail "entries: vhpack scene"; return; }
  while IFS='|' read -r name kind body; do
    local w=$work/entries-$name
    local part
    case $kind in
      global) part="function vhSetErrorOnGlobalCreation() $body end" ;;
      scene) part="SceneOpen(\"Entry.scene\", 'return setmetatable({}, {__tostring = function() $body return \"x\" end})')" ;;
      collect) part="ThreadStart(function() WaitForNextFrame() setmetatable({}, {__gc = function() $body end}) collectgarbage() end)" ;;
      quit) part="kept = setmetatable({}, {__gc = function() $body end})" ;;
    esac
    mkdir -p "$w/game.src"
    cp -r "$template" "$w/game"
    printf '%s\n' 'ThreadStart(function()
  for _ = 1, 30 do WaitForNextFrame() end
  PlatformGlobalData_Set("r", "frames", "after")
  EngineQuit()
end)' "$part" > "$w/game.src/stage.lua"
    "$vhpack" script "$w/game.src/stage.lua" "$w/game/stage.lua" > /dev/null || { fail "$name: vhpack script stage.lua"; return; }
    run_game "$w/home" "$w/game" || fail "$name: the shell exited with $?: $(grep -v ALSA "$w/home/out.txt" | tail -c 600)"
    [[ $(shared_report "$w/home") == *'"r:frames": "after"'* ]] || fail "$name: no frames after the entry: $(grep -v ALSA "$w/home/out.txt" | tail -c 600)"
    if [[ $body == "$loop" ]]; then expect_one_line "$w/home/out.txt" "$time_line"; else expect_one_line "$w/home/out.txt" "$memory_line"; fi
  done <<EOF
global-loop|global|$loop
global-grow|global|$grow
scene-loop|scene|$loop
scene-grow|scene|$grow
collect-loop|collect|$loop
collect-grow|collect|$grow
quit-loop|quit|$loop
quit-grow|quit|$grow
EOF
}

# What a game's user folders hold has a budget, which the game's preferences may lower: a first run writes a
# budget of 0 MB (held at 1 MB, with one line) and 30 files into the preferences; the second run copies a 300 KB
# game file into the user's folder under new names each frame, then saves under new names each frame. The
# copies stop at 1 MB and the saves at 30 files (what the first run left counts), each with one line; what was written is there whole, the
# refused ones were never made, saving and copying over an existing file still work, and the game quits by
# itself.
case_disk_budget() {
  local w=$work/disk-budget
  make_game "$w/game" 'local function Note(k, v) PlatformGlobalData_Set("r", k, tostring(v)) end
ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  if not PropertyExists(GetPreferences(), "Script Disk Budget Files") then
    PropertyCreate(GetPreferences(), "Script Disk Budget MB", "float", 0)
    PropertyCreate(GetPreferences(), "Script Disk Budget Files", "float", 30)
    SavePrefs()
    for _ = 1, 5 do WaitForNextFrame() end
    EngineQuit()
    return
  end
  local copies, saves = 0, 0
  for i = 1, 10 do
    if ResourceCopy("big.dat", "logical:<User>/copy" .. i .. ".dat") then copies = copies + 1 end
    WaitForNextFrame()
  end
  for i = 1, 20 do
    if SaveGame("slot" .. i) then saves = saves + 1 end
    WaitForNextFrame()
  end
  Note("copies", copies)
  Note("saves", saves)
  Note("overwrite", SaveGame("slot1"))
  Note("recopy", ResourceCopy("big.dat", "logical:<User>/copy1.dat"))
  for _ = 1, 10 do WaitForNextFrame() end
  Note("frames-after", "ok")
  EngineQuit()
end)' || return
  head -c 300000 /dev/urandom > "$w/game/big.dat"
  run_game "$w/home" "$w/game" || { fail "disk budget: the first run exited with $?: $(tail -c 600 "$w/home/out.txt")"; return; }
  local folders=("$w/home/data/Vornholm Games/"game-*)
  local user=${folders[0]}
  [[ -f "$user/prefs.prop" ]] || { fail "disk budget: no preferences after the first run"; return; }
  # What the first run left (its preferences, the engine's event store and folders) counts in the second.
  local held_at_start
  held_at_start=$(find "$user" "$w/home/cache/Vornholm Games/"game-* -mindepth 1 | wc -l)
  run_game "$w/home" "$w/game" || fail "disk budget: the shell exited with $?: $(tail -c 600 "$w/home/out.txt")"
  local out=$w/home/out.txt report
  report=$(shared_report "$w/home")
  [[ "$report" == *'"r:frames-after": "ok"'* ]] || fail "disk budget: the game did not go on: ${report:0:400}"
  [[ "$report" == *'"r:copies": "3"'* ]] || fail "disk budget: copies within 1 MB: ${report:0:400}"
  # Thirty files less what the folders held at the start, the three copies, and what the engine itself makes
  # in the run (its event store).
  local saves room=$((30 - held_at_start - 3))
  saves=$(sed -n 's/.*"r:saves": "\([0-9]*\)".*/\1/p' <<< "$report")
  [[ -n $saves && $saves -ge $((room - 3)) && $saves -le $room && $saves -ge 3 ]] ||
    fail "disk budget: saves within 30 files, $held_at_start held at start: ${report:0:400}"
  [[ "$report" == *'"r:overwrite": "slot1.bundle"'* && "$report" == *'"r:recopy": "true"'* ]] ||
    fail "disk budget: an overwrite was refused: ${report:0:400}"
  grep -qF 'preference "Script Disk Budget MB" kept within 1 to 2048 MB: 1' "$out" ||
    fail "disk budget: the preference was not held within its bounds: $(grep -v ALSA "$out" | head -c 600)"
  expect_one_line "$out" "the game's user folders may hold at most 1 MB"
  expect_one_line "$out" "the game's user folders may hold at most 30 files"
  local sum i
  sum=$(md5sum < "$w/game/big.dat")
  for i in 1 2 3; do
    [[ $(md5sum < "$user/copy$i.dat" 2>/dev/null) == "$sum" ]] || fail "disk budget: copy$i.dat is not whole"
  done
  for ((i = 1; i <= ${saves:-0}; ++i)); do [[ -s "$user/slot$i.bundle" ]] || fail "disk budget: slot$i.bundle is missing"; done
  [[ ! -e "$user/copy4.dat" && ! -e "$user/slot$((${saves:-0} + 1)).bundle" ]] || fail "disk budget: a refused write was made"
  [[ -z $(find "$user" -name '.*') ]] || fail "disk budget: temporary files were left: $(find "$user" -name '.*')"
}

# A copy flood over two starts stays within the budget the player gave (--disk-budget-mb 2): the second start
# counts what the first left in the user's folders, so it refuses every new copy with one line while a copy
# over an existing one still works, and the game's own preference raising its budget is held at the player's.
case_disk_budget_two_starts() {
  local w=$work/disk-two-starts
  make_game "$w/game" 'local function Note(k, v) PlatformGlobalData_Set("r", k, tostring(v)) end
ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  local run = PropertyExists(GetPreferences(), "Script Disk Budget MB") and 2 or 1
  if run == 1 then
    PropertyCreate(GetPreferences(), "Script Disk Budget MB", "float", 16384)
    Note("prefs", SavePrefs())
    for _ = 1, 5 do WaitForNextFrame() end
  end
  local copies = 0
  for i = 1, 12 do
    if ResourceCopy("big.dat", "logical:<User>/copy" .. run .. "_" .. i .. ".dat") then copies = copies + 1 end
    WaitForNextFrame()
  end
  Note("copies" .. run, copies)
  Note("recopy" .. run, ResourceCopy("big.dat", "logical:<User>/copy1_1.dat"))
  for _ = 1, 5 do WaitForNextFrame() end
  EngineQuit()
end)' || return
  head -c 300000 /dev/urandom > "$w/game/big.dat"
  local run
  for run in 1 2; do
    run_shell "$w/home" --data "$w/game" --disk-budget-mb 2 ||
      { fail "two starts: run $run exited with $?: $(grep -v ALSA "$w/home/out.txt" | tail -c 600)"; return; }
    cp "$w/home/out.txt" "$w/out$run.txt"
  done
  local report held
  report=$(shared_report "$w/home")
  [[ "$report" == *'"r:prefs": "true"'* ]] || fail "two starts: the first run did not save its preferences: ${report:0:400}"
  [[ "$report" =~ \"r:copies1\":\ \"[56]\" ]] || fail "two starts: the first run's copies within 2 MB: ${report:0:400}"
  [[ "$report" == *'"r:copies2": "0"'* ]] || fail "two starts: the second run added copies: ${report:0:400}"
  [[ "$report" == *'"r:recopy2": "true"'* ]] || fail "two starts: a copy over an existing one was refused: ${report:0:400}"
  grep -qF 'preference "Script Disk Budget MB" kept within 1 to 2 MB: 2' "$w/out2.txt" ||
    fail "two starts: the game's own budget was not held at the player's: $(grep -v ALSA "$w/out2.txt" | head -c 600)"
  expect_one_line "$w/out2.txt" "the game's user folders may hold at most 2 MB"
  held=$(find "$w/home/data/Vornholm Games/"game-* "$w/home/cache/Vornholm Games/"game-* -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
  [[ $held -le 2097152 ]] || fail "two starts: the user's folders hold $held bytes, past 2 MB"
  [[ -z $(find "$w/home/data" -name '.*tmp*') ]] || fail "two starts: temporary files were left"
}

# run_shell USER_HOME ARGUMENT...: the shell given these arguments, with the user's folders in USER_HOME; the
# output is USER_HOME/out.txt, the status the function's.
run_shell() {
  local uhome=$1
  shift
  mkdir -p "$uhome"
  (cd "$uhome" && HOME=$uhome XDG_DATA_HOME=$uhome/data XDG_CONFIG_HOME=$uhome/config XDG_CACHE_HOME=$uhome/cache \
     timeout 120 "$shell" "$@" > "$uhome/out.txt" 2>&1)
}

no_sanitizer_report() {
  ! grep -qE "AddressSanitizer|LeakSanitizer|runtime error:" "$1" || fail "$2: a sanitizer report: $(grep -m3 -E "Sanitizer|runtime error" "$1")"
}

# Compiled chunks in a game folder (Lua does not check them, and a crafted one writes through pointers it reads
# out of bounds) load only when the player starts the shell with --allow-compiled-scripts. Without it dofile,
# require and loadfile refuse a crafted chunk and one made by string.dump with a script error and one line per
# file, and a compiled boot script is refused by the check before start (one line, status 1, no user folder);
# with it the string.dump chunks run.
case_compiled_chunks() {
  local w=$work/compiled
  [[ -n "$dumper" ]] || { fail "compiled: no chunk dumper given"; return; }
  mkdir -p "$w"
  "$dumper" 'return string.dump(function() PlatformGlobalData_Set("r", "chunk", "chunk-ran") end)' "$w/chunk.luac" &&
    "$dumper" 'return string.dump(function()
      PlatformGlobalData_Set("r", "boot", "compiled-boot-ran")
      ThreadStart(function() for _ = 1, 5 do WaitForNextFrame() end EngineQuit() end)
    end)' "$w/boot.luac" || { fail "compiled: string.dump"; return; }
  # Lua's header, then a function no compiler wrote.
  printf '\033LuaR\000\001\004\010\004\010\000\031\223\r\n\032\n\000\000\000\000\000\000\000\000\000\000\002\377\377\377\177\001\002\003\004' > "$w/crafted.luac"
  make_game "$w/game" 'local out = {}
local function Try(label, f, ...) local ok, e = pcall(f, ...) out[#out + 1] = label .. "=" .. tostring(ok) .. ":" .. tostring(e) end
Try("dofile", dofile, "chunk.lua")
if string.find(out[1], "=false", 1, true) then
  Try("require", require, "chunk.lua")
  Try("loadfile", function() local f, m = loadfile("chunk.lua") assert(f, m) end)
  Try("crafted", dofile, "crafted.lua")
  Try("crafted-again", dofile, "crafted.lua")
end
PlatformGlobalData_Set("r", "tries", table.concat(out, "|"))
ThreadStart(function() for _ = 1, 5 do WaitForNextFrame() end EngineQuit() end)' || return
  mkdir -p "$w/boot"
  cp "$w/game/_resdesc_Game.lua" "$w/boot/"
  local f
  for f in chunk crafted; do
    "$vhpack" script "$w/$f.luac" "$w/game/$f.lua" > /dev/null || { fail "compiled: vhpack script $f"; return; }
  done
  "$vhpack" script "$w/boot.luac" "$w/boot/_boot.lua" > /dev/null || { fail "compiled: vhpack script boot"; return; }

  run_shell "$w/refused" --data "$w/game" || fail "compiled: the shell exited with $?: $(tail -c 600 "$w/refused/out.txt")"
  local report
  report=$(shared_report "$w/refused")
  for want in "dofile=false:Compiled chunk refused: chunk.lua" "require=false:Compiled chunk refused: chunk.lua" \
              "loadfile=false:" "crafted=false:Compiled chunk refused: crafted.lua"; do
    [[ "$report" == *"$want"* ]] || fail "compiled: the report lacks '$want': ${report:0:600}"
  done
  [[ "$report" != *chunk-ran* ]] || fail "compiled: a compiled chunk ran without the option"
  expect_one_line "$w/refused/out.txt" "script chunk.lua: a compiled chunk, not loaded"
  expect_one_line "$w/refused/out.txt" "script crafted.lua: a compiled chunk, not loaded"
  no_sanitizer_report "$w/refused/out.txt" compiled

  run_shell "$w/boot-refused" --data "$w/boot"
  local code=$?
  [[ $code -eq 1 ]] || fail "compiled boot: the shell exited with $code"
  [[ $(wc -l < "$w/boot-refused/out.txt") -eq 1 ]] && grep -q "^Compiled chunk: the boot script $w/boot/_boot.lua is not loaded" "$w/boot-refused/out.txt" ||
    fail "compiled boot: the output: $(head -c 600 "$w/boot-refused/out.txt")"
  [[ ! -e "$w/boot-refused/data" ]] || fail "compiled boot: a refused start made a user folder"

  run_shell "$w/allowed" --allow-compiled-scripts --data "$w/game" || fail "compiled allowed: the shell exited with $?: $(tail -c 600 "$w/allowed/out.txt")"
  report=$(shared_report "$w/allowed")
  [[ "$report" == *'"r:chunk": "chunk-ran"'* && "$report" == *"dofile=true"* ]] || fail "compiled allowed: ${report:0:400}"
  run_shell "$w/boot-allowed" --data "$w/boot" --allow-compiled-scripts || fail "compiled boot allowed: the shell exited with $?: $(tail -c 600 "$w/boot-allowed/out.txt")"
  [[ $(shared_report "$w/boot-allowed") == *compiled-boot-ran* ]] || fail "compiled boot allowed: the boot script did not run"
  no_sanitizer_report "$w/allowed/out.txt" "compiled allowed"
}

# A text file larger than the script memory budget leaves (600 MB, sparse, against the default 512 MB) is
# refused with the script's error before it is read, and one line; a small one is still read.
case_large_text_file() {
  local w=$work/large-text
  make_game "$w/game" 'ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  local ok, err = pcall(GetTextFileContents, "huge.txt")
  PlatformGlobalData_Set("r", "huge", tostring(ok) .. " " .. tostring(err))
  PlatformGlobalData_Set("r", "small", GetTextFileContents("small.txt"))
  for _ = 1, 5 do WaitForNextFrame() end
  EngineQuit()
end)' || return
  truncate -s 600M "$w/game/huge.txt"
  printf 'small-ok\n' > "$w/game/small.txt"
  run_game "$w/home" "$w/game" || fail "large text: the shell exited with $?: $(tail -c 600 "$w/home/out.txt")"
  local report
  report=$(shared_report "$w/home")
  [[ "$report" == *'"r:huge": "false not enough memory: huge.txt has 629145600 bytes'* ]] || fail "large text: ${report:0:400}"
  [[ "$report" == *'"r:small": "small-ok"'* ]] || fail "large text: the small file: ${report:0:400}"
  expect_one_line "$w/home/out.txt" "script memory budget: a script was refused memory past 512 MB"
}

# A game folder whose path, or whose start files' paths, are longer than the engine opens (1,023 bytes) is
# refused before the engine starts: one line and status 1, no user folder.
case_long_path() {
  local w=$work/long-path want
  for want in 1100 1010; do
    local folder=$w/$want
    while (( want - ${#folder} > 52 )); do folder+=/$(printf 'd%.0s' {1..50}); done
    folder+=/$(printf 'e%.0s' $(seq $((want - ${#folder} - 1))))
    make_game "$folder" 'EngineQuit()' || return
    run_shell "$w/home$want" --data "$folder"
    local code=$?
    [[ $code -eq 1 ]] || fail "long path $want: the shell exited with $code"
    [[ $(wc -l < "$w/home$want/out.txt") -eq 1 ]] && grep -q "^Path too long: " "$w/home$want/out.txt" ||
      fail "long path $want: the output: $(head -c 300 "$w/home$want/out.txt")"
    [[ ! -e "$w/home$want/data" ]] || fail "long path $want: a refused start made a user folder"
  done
}

# Values a game stores in engine objects count against the script memory budget and are bounded where they
# enter: a flood of large texts into the preferences (3,000 of 1 MB, then 3,000 of 100 KB) and into a set made
# in memory is refused with "not enough memory" and one line, the shell's memory stays far below what the
# flood asks for, the frames go on, and the quit, which saves the preferences, ends by itself with status 0.
case_property_flood() {
  local w=$work/property-flood
  make_game "$w/game" 'local function Note(k, v) PlatformGlobalData_Set("r", k, string.sub(tostring(v), 1, 200)) end
local function Flood(set, count, size)
  local ok, err = pcall(function()
    for i = 1, count do PropertyCreate(set, "flood" .. i, "String", string.rep(string.char(65 + i % 26), size) .. i) end
  end)
  return tostring(ok) .. " " .. tostring(err)
end
ThreadStart(function()
  for _ = 1, 5 do WaitForNextFrame() end
  Note("large", Flood(GetPreferences(), 3000, 1024 * 1024))
  Note("many", Flood(GetPreferences(), 3000, 100 * 1024))
  Create("flood.prop")
  Note("set", Flood("flood.prop", 3000, 1024 * 1024))
  for _ = 1, 30 do WaitForNextFrame() end
  Note("frames-after", "ok")
  EngineQuit()
end)' || return
  local uhome=$w/home
  mkdir -p "$uhome"
  (cd "$uhome" && HOME=$uhome XDG_DATA_HOME=$uhome/data XDG_CONFIG_HOME=$uhome/config XDG_CACHE_HOME=$uhome/cache \
     timeout 120 /usr/bin/time -o "$uhome/peak-kb.txt" -f %M "$shell" --data "$w/game" > "$uhome/out.txt" 2>&1)
  local code=$? report peak
  [[ $code -eq 0 ]] || fail "property flood: the shell exited with $code: $(grep -v ALSA "$uhome/out.txt" | tail -c 600)"
  report=$(shared_report "$uhome")
  local key
  for key in large many set; do
    [[ "$report" == *"\"r:$key\": \"false not enough memory\""* ]] || fail "property flood: $key was not refused: ${report:0:400}"
  done
  [[ "$report" == *'"r:frames-after": "ok"'* ]] || fail "property flood: no frames after the flood: ${report:0:400}"
  expect_one_line "$uhome/out.txt" "script memory budget: a script was refused memory"
  # Far below the flood's 3 GB: the sanitized build's own footprint is a few hundred MB.
  peak=$(tail -n 1 "$uhome/peak-kb.txt" 2>/dev/null)
  [[ $peak =~ ^[0-9]+$ && $peak -lt 1500000 ]] || fail "property flood: the shell's peak memory was ${peak:-unknown} KB"
  local folders=("$uhome/data/Vornholm Games/"game-*)
  local prefs=${folders[0]}/prefs.prop
  [[ -f "$prefs" && $(stat -c %s "$prefs") -lt 2000000 ]] ||
    fail "property flood: the saved preferences: $(ls -l "$prefs" 2>&1)"
}

# A pattern match that backtracks without end (12 ".-" over 3,000 bytes, one C call) is stopped by the time
# budget (the player's 2 s) like any runaway script, and ordinary matching goes on in the threads after it.
script_bound_case pattern "script thread _boot.lua:2 stopped: it ran past the time budget" "finder=stopped ordinary=key,value" \
'local finder = ThreadStart(function() for _ = 1, 5 do WaitForNextFrame() end string.find(string.rep("a", 3000), string.rep(".-", 12) .. "b") end)
ThreadStart(function()
  for _ = 1, 6 do WaitForNextFrame() end
  Note("finder", "finder=" .. (ThreadIsRunning(finder) and "running" or "stopped") .. " ordinary=" .. table.concat({ string.match("key=value", "(%w+)=(%w+)") }, ","))
end)'"
$frames_then_quit" "--script-time-budget-seconds 2"

# Eight key callbacks that never return, set in one frame (each a new thread of its first run): a frame holds
# one of them for a second at most (the first turns runaway and is paused, the others start one a frame), a
# heartbeat steps in every frame with no frame past the budget (the player's 2 s), and the game's quit ends the
# shell within the budget however many runaways are paused.
case_key_callback_runaways() {
  local w=$work/key-callbacks
  make_game "$w/game" 'local function Note(k, v) PlatformGlobalData_Set("r", k, string.sub(tostring(v), 1, 200)) end
Create("keys.prop")
for i = 1, 8 do
  PropertyCreate("keys.prop", "k" .. i, "float", 0)
  PropertyAddKeyCallback("keys.prop", "k" .. i, function() while true do end end)
end
ThreadStart(function()
  WaitForNextFrame()
  for i = 1, 8 do PropertySet("keys.prop", "k" .. i, 1) end
  local frame, skipped, longest, last = EngineGetFrameNumber(), 0, 0, os.time()
  for _ = 1, 20 do
    WaitForNextFrame()
    local now = EngineGetFrameNumber()
    if now ~= frame + 1 then skipped = skipped + 1 end
    frame = now
    if os.time() - last > longest then longest = os.time() - last end
    last = os.time()
  end
  Note("skipped", skipped)
  Note("longest", longest)
  Note("quit", os.time())
  EngineQuit()
end)' || return
  local uhome=$w/home
  mkdir -p "$uhome"
  (cd "$uhome" && HOME=$uhome XDG_DATA_HOME=$uhome/data XDG_CONFIG_HOME=$uhome/config XDG_CACHE_HOME=$uhome/cache \
     timeout 120 "$shell" --data "$w/game" --script-time-budget-seconds 2 > "$uhome/out.txt" 2>&1) ||
    { fail "key callbacks: the shell exited with $?: $(grep -v ALSA "$uhome/out.txt" | tail -c 600)"; return; }
  local ended report quit longest
  ended=$(date +%s)
  report=$(shared_report "$uhome")
  [[ "$report" == *'"r:skipped": "0"'* ]] || fail "key callbacks: the heartbeat missed frames: ${report:0:400}"
  longest=$(grep -o '"r:longest": "[0-9]*"' <<< "$report" | grep -o '[0-9][0-9]*')
  [[ -n $longest && $longest -le 3 ]] || fail "key callbacks: a frame took ${longest:-?} s, want the budget at most: ${report:0:400}"
  quit=$(grep -o '"r:quit": "[0-9]*"' <<< "$report" | grep -o '[0-9][0-9]*')
  [[ -n $quit && $((ended - quit)) -le 6 ]] || fail "key callbacks: the quit took $((ended - ${quit:-0})) s"
}
case_property_flood
case_key_callback_runaways
case_other_games_folder
case_save_folder_file_kinds
case_many_folders
case_floods
case_engine_entries
case_disk_budget
case_disk_budget_two_starts
case_compiled_chunks
case_large_text_file
case_long_path

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "the hostile game reached nothing outside its folders"
