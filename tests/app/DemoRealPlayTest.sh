#!/bin/bash
# The demo played as a person plays it: the shipped shell on the demo's built folder, on an X server of the
# test's own, driven only by real X events (xdotool: absolute pointer moves, clicks and key presses) aimed
# where things are drawn. The keeper is found in the window's picture by his red; the key, the door and the
# floor by where the story's camera draws them, and each is checked under the pointer before it is clicked.
# The story is the demo's own with an observer appended (data/play/observer.lua), which reports what the
# story knows through the shared game data file. A run plays the room (a missed click, a walk, the keeper's
# answers, the key, the door), the hall and the Escape menu (save, load, the menu again after the load,
# German, quit); the sound the run played is recorded and must be heard while the lines play.
# Runs: a window on a 1280x720 screen, the whole story with the offer of help (the keeper waits in the hall);
# full screen on a 1024x768 one (another aspect), the story without it (his note lies there), each to the
# stairs and the end caption, then the menu in the hall; and a window on a 1024x768 screen played with the
# mouse alone (the answers clicked, walked away from), to the end caption and 5 there, while the picture
# must keep changing.
# RUN ("window", "full" or "mouse") plays one of the three runs alone; without it the window and full-screen
# runs play, one after the other.
# Usage: DemoRealPlayTest.sh SHELL VHPACK PROBE GAME STORY OBSERVER WORK [RUN]
set -u
shell=$1 vhpack=$2 probe=$3 game=$4 story=$5 observer=$6 work=$7 only=${8:-}
# shellcheck source=../support/MissingNeed.sh
source "$(dirname "$0")/../support/MissingNeed.sh"
for tool in xdotool Xvfb; do
  if ! command -v "$tool" > /dev/null; then
    missing_need "$tool is not installed (scripts/setup installs it)"
  fi
done
failures=0
fail() {
  echo "FAIL [$run]: $*"
  failures=$((failures + 1))
}

# ---- The run's surroundings ---------------------------------------------------------------------------------
xvfb_pid= shell_pid=
# shellcheck source=ShellStacks.sh
source "$(dirname "$0")/ShellStacks.sh"
stop_all() {
  stop_watching
  [[ -n "$shell_pid" ]] && kill -KILL "$shell_pid" 2> /dev/null
  [[ -n "$xvfb_pid" ]] && kill -TERM "$xvfb_pid" 2> /dev/null
  shell_pid= xvfb_pid=
}
trap stop_all EXIT

# A private X server of the screen size $1 ("WxH"); sets DISPLAY.
start_x() {
  local fd_file=$dir/display i
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3> "$fd_file" > "$dir/xvfb.txt" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s "$fd_file" ]] && break
    nap 0.05
  done
  [[ -s "$fd_file" ]] || return 1
  export DISPLAY=:$(head -1 "$fd_file")
}

# The state the observer last wrote, and one field of it.
shared=
# The state holds NAME=VALUE fields separated by ';'; a field named twice gives each value, one a line.
state() {
  local value
  [[ -f "$shared" ]] || return 1
  report_value value "$shared" Play:state && printf '%s\n' "$value"
  return 0
}
field() {
  local rest part
  report_value rest "$shared" Play:state || return 0
  while [[ -n "$rest" ]]; do
    part=${rest%%;*}
    [[ $part == "$1="* ]] && printf '%s\n' "${part#"$1="}"
    [[ $rest == *";"* ]] && rest=${rest#*;} || rest=
  done
  return 0
}
subtitle() {
  local value
  [[ -f "$shared" ]] || return 1
  report_value value "$shared" Play:subtitle && printf '%s\n' "$value"
  return 0
}

# Waits (at most $2 seconds) until the bash condition $1 holds; the condition may call `field`.
# The bound is the story's: $2 seconds (20 by default) of the game's clock, and at least as many real ones. A
# shell starved by the machine draws few frames, each at most 0.1 s of its clock (Metrics::NewFrame), so its
# story falls behind the real clock (at load 20 a run's story went at about half speed) and a reply that
# comes 13 s into its line came after 20 real seconds. Five times the bound in real time ends any wait.
wait_until() {
  local bound=${2:-20} start=$SECONDS clock_start clock
  clock_start=$(field clock)
  while ((SECONDS < start + 5 * bound)); do
    eval "$1" && return 0
    kill -0 "$shell_pid" 2> /dev/null || return 1
    if ((SECONDS >= start + bound)); then
      clock=$(field clock)
      [[ -z $clock_start || -z $clock ]] && return 1
      awk -v a="$clock_start" -v b="$clock" -v s="$bound" 'BEGIN { exit !(b - a >= s) }' && return 1
    fi
    nap 0.1
  done
  return 1
}

# Waits until the game has drawn $1 more frames.
frames_pass() {
  local start
  start=$(field frames)
  wait_until "[[ \$(field frames) -ge $((${start:-0} + $1)) ]]" 20
}

# Ends the step's check with what the story and the screen show.
evidence=0
phase() { echo "[$run] $1 at $(since_start) s"; }
step_failed() {
  fail "$1 (state: $(state); subtitle: $(subtitle))"
  evidence=$((evidence + 1))
  "$probe" save "$window" "$dir/failure-$evidence.ppm" 2> /dev/null && echo "  picture: $dir/failure-$evidence.ppm"
}

# The window pixel where the story draws $1 (Keeper, Key, Door, Hero, Stairs, Note): "X Y", or nothing.
drawn_at() {
  field "$1" | awk -F, -v w="$WIDTH" -v h="$HEIGHT" 'NF == 2 { printf "%d %d\n", $1 * w, $2 * h }'
}

# Moves the pointer (an absolute move) to window pixel $1 $2 and waits until the game has it there (within a
# pixel and a half), then for two more frames, so that what the game finds under it is of the new place.
at_pointer() {
  field cursor | awk -F, -v x="$1" -v y="$2" -v w="$WIDTH" -v h="$HEIGHT" \
    'NF == 2 { dx = $1 * w - x; dy = $2 * h - y; exit !(dx * dx + dy * dy <= 2.25) } END { if (NF != 2) exit 1 }'
}
point_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  wait_until "at_pointer $1 $2" 30 || step_failed "the game does not have the pointer at ($1, $2) (it has $(field cursor))"
  frames_pass 2
}

# Clicks where the pointer is and waits until the story has handled the click.
click_here() {
  local clicks
  clicks=$(field clicks)
  xdotool click 1
  wait_until "[[ \$(field clicks) -gt ${clicks:-0} ]]" 30 || step_failed "the story did not handle a click"
}

# Waits until the story is free: no line, walk or chore playing, no click kept, no menu entry waiting.
wait_free() {
  wait_until '[[ $(field busy) == false && -z $(field queued) && $(field pending) == 0 ]]' "${1:-60}"
}

# Points at $1 at window pixel $2 $3, checks the game finds it under the pointer, and clicks.
click_on() {
  point_at "$2" "$3"
  wait_until "[[ \$(field under) == $1 ]]" 10 || { step_failed "pointing at $1 at ($2, $3) finds '$(field under)'"; return 1; }
  xdotool click 1
}

# A key press, as a keyboard sends it, to the window that has the focus (the test gives it the focus, as a
# window manager would).
key() { xdotool key "$1"; }

# Seconds since the run's shell started, for the recorded sound.
since_start() { awk -v now="$(date +%s.%N)" -v start="$started" 'BEGIN { printf "%.2f", now - start }'; }
spoken=()

# Where the keeper's red is in the window's picture ("X Y COUNT"), waited for up to 30 s: the story's clock
# runs on while the render thread still compiles the first frames' shaders and shares the cores with its
# rasterizer threads (it presents seconds behind the story on a loaded machine), so the greeting can be over
# before the room has been drawn. His red is a figure of thousands of pixels in the shell's window (about
# 5,000 at 1280x720, two fifths of that in the smallest window); the dark wood of the door and the table has
# more green and blue, and an earlier picture without him holds a stray pixel or two of it at most: a looser
# box once took the door for him in a frame drawn before he was, and the click aimed there missed. A picture
# drawn seconds behind the story can show him where he stood then, or the close view of him that his last
# line had (his figure then fills the lower half of the picture): the red counts only where the story puts
# him now (his figure's middle within an eighth of the width and of the height of his place; at rest it lies
# a few pixels from it).
keeper_in_picture() {
  local found count fx fy sx sy deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    if found=$("$probe" find "$window" 60 255 0 30 0 30) && count=${found##* } && ((count >= 200)); then
      read -r fx fy _ <<< "$found"
      read -r sx sy <<< "$(drawn_at Keeper)"
      if [[ -z $sx ]] || (((fx - sx) * 8 <= WIDTH && (sx - fx) * 8 <= WIDTH &&
        (fy - sy) * 8 <= HEIGHT && (sy - fy) * 8 <= HEIGHT)); then
        echo "$found"
        return 0
      fi
    fi
    kill -0 "$shell_pid" 2> /dev/null || return 1
    nap 0.2
  done
  return 1
}

# Waits at most $1 seconds (a fraction) until the bash condition $2 holds.
wait_within() {
  local deadline
  deadline=$(awk -v now="$EPOCHREALTIME" -v s="$1" 'BEGIN { printf "%.3f", now + s }')
  while awk -v now="$EPOCHREALTIME" -v d="$deadline" 'BEGIN { exit !(now < d) }'; do
    eval "$2" && return 0
    nap 0.05
  done
  eval "$2"
}

# The near-white pixels of the band where the answers on offer are drawn (from a little above the first one
# to the window's bottom): their texts' white letters on the dark backing. Numbers alone light a few dozen.
answers_light() {
  local first top found
  first=$(field answers)
  first=${first%%/*}
  [[ $first == *,* ]] || { echo 0; return; }
  top=$(awk -v f="${first#*,}" -v h="$HEIGHT" 'BEGIN { t = f * h - h / 20; printf "%d", t < 0 ? 0 : t }')
  found=$("$probe" find "$window" 225 255 225 255 225 255 0 "$top" "$WIDTH" "$HEIGHT") || { echo 0; return; }
  echo "${found##* }"
}

# The offer of help asked (the third of the three answers a new game offers), the menu's Save taken while the
# keeper replies, and the window closed (its close button, as a window manager sends it) before his line is
# over: the game ends with status 0 and the save is there (a save waiting for the line was once dropped).
save_and_close() {
  local line bundle keeper kx ky
  wait_free 30 || step_failed "the story is not free for the keeper"
  keeper=$(keeper_in_picture) || { step_failed "no keeper's red in the picture"; return; }
  read -r kx ky _ <<< "$keeper"
  click_on Keeper "$kx" "$ky" || return
  wait_until '[[ $(field dialog) == true && $(subtitle) == *"3: "* ]]' 10 || { step_failed "the keeper offers no three answers"; return; }
  key 3
  wait_until '[[ $(subtitle) == Orrin:* ]]' 20 || { step_failed "the keeper does not reply to the offer of help"; return; }
  line=$(subtitle)
  bundle=$(find "$dir/data/Vornholm Games" -mindepth 2 -maxdepth 2 -name demo.bundle | head -1)
  [[ -n $bundle ]] && rm -f "$bundle"
  menu_entry 1
  wait_within 1 '[[ $(field menu) == false && $(subtitle) == "$line" ]]' ||
    step_failed "the keeper's line is not back a second after the menu's save (shown: '$(subtitle)')"
  [[ $(subtitle) == "$line" && $(field pending) -ge 1 ]] || step_failed "the save does not wait for the keeper's line"
  "$probe" close "$window" || fail "the window cannot be asked to close"
  wait_for_game_end "closing the window"
  [[ -n $(find "$dir/data/Vornholm Games" -mindepth 2 -maxdepth 2 -name demo.bundle -size +0) ]] ||
    fail "the save taken during the keeper's line is lost when the window closes"
}

# The game started again over the run's user folder, its sound recorded anew ($1 the screen size): the menu's
# Load brings back the save the window's close made during the reply to the offer of help, with the rule the
# offer sets (it once had the answer taken and the rule not set, and no helped ending). The key, then the
# door, and there the menu's Save and Quit: the caption says the quit is coming, Escape takes it back, and
# taken again it stays on screen while the story plays on to its save, through the helped farewell into the
# hall, where the keeper waits and greets her, until the window goes.
load_after_the_close() {
  heard=$dir/heard-again.wav
  export VH_AUDIO_CAPTURE_PATH=$heard
  spoken=() replies=()
  # The load is taken while she walks in or is greeted: it comes at once, or at the end of the greeting.
  start_shell "$1" window out-again.txt early || return
  local frames x y notice said seen=() hall=
  frames=$(field frames)
  menu_entry 2
  wait_until "loaded_since $frames && [[ \$(field busy) == false ]]" 60 || { step_failed "the save made at the close does not load"; return; }
  [[ $(field helped) == true ]] || step_failed "the save made at the close during the reply lost the rule the offer sets"
  read -r x y <<< "$(drawn_at Key)"
  click_on Key "$x" "$y" && { wait_until '[[ $(field inventory) == key && $(field busy) == false ]]' 40 ||
    step_failed "clicking the key does not take it"; }
  read -r x y <<< "$(drawn_at Door)"
  click_on Door "$x" "$y" || return
  wait_until '[[ $(subtitle) == Tamsin:* ]]' 30 || step_failed "she says nothing at the door"
  menu_entry 1
  menu_entry 4
  notice="Erst speichern, dann beenden"
  [[ $(field language) == english ]] && notice="Saving, then quitting"
  wait_until "[[ \$(subtitle) == '$notice' && \$(field quitting) == true ]]" 5 ||
    step_failed "the quit with a save to come does not say so (shown: '$(subtitle)')"
  key Escape
  wait_within 1 '[[ $(field quitting) == false && $(subtitle) != "$notice" ]]' ||
    step_failed "Escape does not take the quit back (shown: '$(subtitle)')"
  [[ $(field pending) -ge 1 ]] || step_failed "the save taken before the quit no longer waits"
  menu_entry 4
  wait_until "[[ \$(subtitle) == '$notice' ]]" 5 || step_failed "the quit taken again does not say so"
  phase "quitting at the door"
  while kill -0 "$shell_pid" 2> /dev/null; do
    said=$(field said)
    [[ ${#seen[@]} -gt 0 && ${seen[-1]} == "$said" ]] || seen+=("$said")
    [[ $(field scene) == hall && -n $(drawn_at Keeper) ]] && hall=1
    if [[ -f "$shared" && $(subtitle) != "$notice" ]] && kill -0 "$shell_pid" 2> /dev/null; then
      step_failed "the coming quit left the screen (shown: '$(subtitle)')"
      break
    fi
    nap 0.1
  done
  wait_for_game_end "the quit after the save"
  [[ " ${seen[*]} " == *"Orrin: Danke, mein Freund. Wir treffen uns unten an der Treppe."* ||
     " ${seen[*]} " == *"Orrin: Thank you, friend. Meet me at the foot of the stairs."* ]] ||
    fail "the keeper's farewell after the load is not the helped one (said: ${seen[*]})"
  [[ -n $hall ]] || fail "the keeper does not wait in the hall after the load"
  [[ " ${seen[*]} " == *"Orrin: Da bist du ja"* || " ${seen[*]} " == *"Orrin: There you are"* ]] ||
    fail "the keeper does not greet her in the hall (said: ${seen[*]})"
  check_recording
}

# Whether the window's picture shows the close view of the keeper clear of the hero: in the box round his
# head (the observer's "head") her skin and her blue cloth take at most a twentieth of the pixels, his skin a
# quarter at least (the picture is of the close view: it can be a frame or two behind the story). Leaves
# the counts in head_counts.
head_counts=
head_clear() {
  local x0 y0 x1 y1 hero cloth skin total
  IFS=, read -r x0 y0 x1 y1 <<< "$(field head)"
  [[ -n $y1 ]] || return 1
  head_counts=$("$probe" tones "$window" $(awk -v a="$x0" -v b="$y0" -v c="$x1" -v d="$y1" -v w="$WIDTH" -v h="$HEIGHT" \
    'BEGIN { printf "%d %d %d %d", a * w, b * h, c * w + 1, d * h + 1 }') 0.05 160 122 98 280 600 34 55 107 0 600 \
    88 64 47 100 270) || return 1
  read -r hero cloth skin total <<< "$head_counts"
  ((total > 0 && (hero + cloth) * 20 <= total && skin * 4 >= total))
}

# Switches the language through the menu (Escape, 3) and waits until the story has it.
switch_language() {
  local to=german
  [[ $(field language) == german ]] && to=english
  key Escape
  wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu"
  key 3
  wait_until "[[ \$(field language) == $to ]]" 20 || step_failed "the menu does not switch to $to"
}

# Where the keeper's note is in the window's picture ("X Y COUNT"): its pale grey paper, within an eighth of
# the window of where the story puts it (there the floor and the stairs are darker, the hero's skin has less
# blue and her clothes less red). The pointer goes to the band above the room first: the cursor's grey edges
# would count.
note_in_picture() {
  local sx sy found count deadline=$((SECONDS + 10))
  point_at $((WIDTH / 2)) $((HEIGHT / 40))
  while ((SECONDS < deadline)); do
    read -r sx sy <<< "$(drawn_at Note)"
    if [[ -n $sx ]] && found=$("$probe" find "$window" 78 115 78 115 78 115 $((sx - WIDTH / 8)) $((sy - HEIGHT / 8)) \
      $((sx + WIDTH / 8)) $((sy + HEIGHT / 8))) && count=${found##* } && ((count >= 40)); then
      echo "$found"
      return 0
    fi
    nap 0.2
  done
  return 1
}

# A load since the observer reported frame $1, its scene open: the loaded story runs the observer again,
# from frame 1.
loaded_since() { [[ $(field loaded) == true && $(field frames) -lt $1 && -n $(field scene) && -n $(field hero) ]]; }

# A menu entry: Escape, then $1 (1 save, 2 load, 3 language).
menu_entry() {
  key Escape
  wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu"
  key "$1"
}

# Asks the keeper answer $1 of the $2 he offers (those not asked yet) and waits until both lines have been
# spoken; notes when they were heard, and how many light pixels the offer's texts drew (offer_light). With
# $3 "menu" the menu is opened and closed while he replies: his line's caption must be back within a second.
# With $3 "save", "load" or "lang" that menu entry is taken while he replies: his caption is back within a
# second, he speaks to the end of his line (replies: when his line was seen and its voice, for the recording),
# and the entry follows it: the save keeps what his reply led to, the load brings back the save before it, the
# language changes after it. With $3 "saveload" the save and then the load are taken while he replies: the
# save is made once the exchange is over, then the load brings it back, with the rule his reply set. With $3 "dbl" the answer is double-clicked and his caption clicked while he
# replies: neither starts a walk (the hourglass is not drawn over his caption meanwhile), and each line shows
# its speaker in the close view.
offer_light=() replies=()
answer() {
  local keeper lines from reply frames language walks hero dropped
  keeper=$(keeper_in_picture) || { step_failed "no keeper's red in the picture"; return 1; }
  read -r kx ky _ <<< "$keeper"
  click_on Keeper "$kx" "$ky" || return 1
  wait_until '[[ $(field dialog) == true ]]' 10 || { step_failed "clicking the keeper opens no choices"; return 1; }
  # The menu's text may reach the observer a few frames after the dialog opens.
  wait_until "[[ \$(subtitle) == *'$2: '* && \$(subtitle) != *'$(($2 + 1)): '* ]]" 5 ||
    step_failed "the choices do not show $2 numbers (shown: '$(subtitle)')"
  # Each answer shows its text after its number, and the text is drawn (the pointer still on the keeper). A
  # notice still shown stands above them.
  [[ $(subtitle) =~ (^|\|\ )1:\ [^\ \|] ]] || step_failed "the answers show no texts (shown: '$(subtitle)')"
  frames_pass 3
  offer_light+=("$(answers_light)")
  lines=$(field lines) language=$(field language) walks=$(field walks) hero=$(field hero) dropped=$(field dropped)
  from=$(since_start)
  if [[ ${3:-} == dbl ]]; then
    local x y
    IFS=, read -r x y <<< "$(field answers | cut -d/ -f"$1")"
    point_at "$(awk -v f="$x" -v w="$WIDTH" 'BEGIN { printf "%d", f * w }')" \
      "$(awk -v f="$y" -v h="$HEIGHT" 'BEGIN { printf "%d", f * h }')"
    wait_until "[[ \$(field hovered) == $1 ]]" 10 || step_failed "answer $1 is not lit under the pointer"
    xdotool click --repeat 2 --delay 90 1
    wait_until '[[ $(subtitle) == Tamsin:* ]]' 20 || step_failed "a double click on answer $1 does not ask it"
    wait_until '[[ $(field closeUp) == Hero || $(subtitle) == Orrin:* ]]' 10
    [[ $(field closeUp) == Hero ]] || step_failed "the close view does not show the hero as she speaks ($(field closeUp))"
    wait_until '[[ $(subtitle) == Orrin:* ]]' 20 || step_failed "the keeper does not reply to answer $1"
    wait_until '[[ $(field closeUp) == Keeper ]]' 10 || step_failed "the close view does not show the keeper as he replies"
    # His caption's middle, low in the game area.
    point_at $((WIDTH / 2)) $((HEIGHT * 93 / 100))
    wait_until '[[ $(field cursorHidden) == true || $(subtitle) != Orrin:* ]]' 5
    [[ $(subtitle) != Orrin:* || $(field cursorHidden) == true ]] || step_failed "the hourglass is drawn over the keeper's caption"
    click_here
  else
    key "$1"
  fi
  case ${3:-} in
    menu)
      wait_until '[[ $(subtitle) == Orrin:* ]]' 20 || step_failed "the keeper does not reply to answer $1"
      reply=$(subtitle)
      key Escape
      wait_until '[[ $(field menu) == true ]]' 5 || step_failed "Escape opens no menu while the keeper replies"
      key Escape
      wait_within 1 '[[ $(field menu) == false && $(subtitle) == "$reply" ]]' ||
        step_failed "the keeper's line is not back a second after the menu closed (shown: '$(subtitle)')"
      # Then the menu's Load with nothing saved yet, and a click on him while he still speaks (kept).
      menu_entry 2
      wait_within 1 '[[ $(field menu) == false && $(subtitle) == "$reply" ]]' ||
        step_failed "the keeper's line is not back a second after the menu's load (shown: '$(subtitle)')"
      local x y
      read -r x y <<< "$(drawn_at Keeper)"
      click_on Keeper "$x" "$y" && { wait_until '[[ $(field queued) == Keeper ]]' 5 ||
        step_failed "a click on the keeper while he replies is not kept"; } ;;
    save | load | lang | saveload)
      wait_until '[[ $(subtitle) == Orrin:* ]]' 20 || step_failed "the keeper does not reply to answer $1"
      reply=$(subtitle) frames=$(field frames)
      replies+=("$(since_start) keeper_answer_help_$language")
      local entry
      case $3 in save) entry=1 ;; load) entry=2 ;; lang) entry=3 ;; saveload) entry="1 2" ;; esac
      for entry in $entry; do
        menu_entry "$entry"
        wait_within 1 '[[ $(field menu) == false && $(subtitle) == "$reply" ]]' ||
          step_failed "the keeper's line is not back a second after the menu's $3 (shown: '$(subtitle)')"
      done
      if [[ -n ${hero_in_front:-} ]]; then
        # The hero stands between the camera and him: the close view keeps her off his head.
        wait_until '[[ $(field closeUp) == Keeper ]]' 10 || step_failed "no close view of the keeper as he replies"
        wait_until head_clear 5 ||
          step_failed "the hero covers the keeper's head in his close view (her skin, her cloth, his skin, all: $head_counts)"
        echo "[$run] the keeper's head in his close view, the hero in front: $head_counts (her skin, her cloth, his skin, all; the view $(field closeShift) m across)"
        hero_in_front=
      fi ;;
  esac
  if [[ ${3:-} == load ]]; then
    # The loaded story starts its count of lines afresh.
    wait_until "loaded_since $frames && [[ \$(field helped) == false && \$(field busy) == false ]]" 60 ||
      { step_failed "the load taken during his reply does not bring back the save before the offer"; return 1; }
    return 0
  fi
  if [[ ${3:-} == saveload ]]; then
    # A save hurried by the load once wrote the answer taken and the rule not set: the loaded game then had
    # no helped ending.
    wait_until "loaded_since $frames && [[ \$(field busy) == false ]]" 60 ||
      { step_failed "the save and load taken during his reply do not load"; return 1; }
    [[ $(field helped) == true ]] || step_failed "the save taken during his reply, loaded at once, lost the rule"
    return 0
  fi
  wait_until "[[ \$(field busy) == false && \$(field lines) -ge $((lines + 2)) ]]" 60 ||
    { step_failed "answer $1 was not spoken"; return 1; }
  spoken+=("$from $(since_start)")
  case ${3:-} in
    menu)
      # The load says there is nothing to load, beside the answers the kept click offers; they stay when the
      # notice goes (the answers once replaced the notice in the frame it was shown).
      wait_until '[[ $(subtitle) == "Nothing to load | 1: "* && $(field dialog) == true ]]' 10 ||
        step_failed "the notice does not show with the answers the kept click offers (shown: '$(subtitle)')"
      wait_until '[[ $(subtitle) == "1: "* && $(field dialog) == true ]]' 10 ||
        step_failed "the answers do not stay when the notice goes (shown: '$(subtitle)')" ;;
    save)
      wait_until '[[ $(subtitle) == Saved || $(subtitle) == Gespeichert ]]' 20 || step_failed "the save taken during his reply is not made"
      [[ $(field helped) == true ]] || step_failed "the save during the offer's reply lost the rule" ;;
    lang)
      local to=german
      [[ $language == german ]] && to=english
      wait_until "[[ \$(field language) == $to ]]" 20 || step_failed "the language taken during his reply is not $to"
      [[ $(field helped) == true ]] || step_failed "the language switch during the offer's reply lost the rule" ;;
    dbl)
      wait_free 30 || step_failed "the story is not free after the double-clicked answer"
      [[ $(field walks) == "$walks" && $(field hero) == "$hero" ]] ||
        step_failed "a double click on an answer or a click on the caption walked (walks $walks to $(field walks))"
      (($(field dropped) >= dropped + 2)) || step_failed "the clicks on the answer and the caption were not dropped" ;;
  esac
}

# ---- One run: the screen size $1, "window" or "full" $2, the keeper's answers asked $3 (each "KEY/OFFERED";
# the rule is set when the last offered one is asked), the key and the door
# used or pointed at $4 -----------------------------------------------------------------------------------------
# Starts a run: the screen size $1, "window" or "full" $2; the shell on the story with the observer, its window
# found, focused and measured (WIDTH, HEIGHT), the greeting spoken. Fails (status 1) when the game cannot be
# played at all.
launch() {
  # A run that gave up early left its shell and server running: end them before this run reuses the folder.
  stop_all
  run=$1-$2
  dir=$work/$run
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/data"
  start_x "$1" || { fail "no X server of $1"; return 1; }
  export HOME=$dir/home XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/home/.config XDG_CACHE_HOME=$dir/home/.cache
  export ASAN_OPTIONS=${ASAN_OPTIONS_BASE:+$ASAN_OPTIONS_BASE:}detect_leaks=0
  heard=$dir/heard.wav
  export VH_AUDIO_OUTPUT=capture VH_AUDIO_CAPTURE_PATH=$heard
  # The story plays in real time whatever the frame rate (a frame of at most 0.1 s): 20 frames a second are
  # plenty for the waits below (the quick clicks come 120 ms apart, the polls every 100 ms), and the software
  # renderer then takes about a fifth of the processor time it takes uncapped (at 30, a third). At 12 the
  # recordings went over full scale three times in thirteen runs (once a lone spike among peaks under half),
  # at 20 twice in about twenty-five: the sound at low frame rates is to be looked into first (docs/build.md).
  export VH_MAX_FRAME_RATE=20
  unset VORNHOLM_DATA VORNHOLM_VERBOSE
  shared="$dir/data/Vornholm Games/shared-data.json"
  # The demo's folder with the observer appended to its story; the full-screen run asks for full screen
  # as a player's preference would.
  cp -r "$game" "$dir/game"
  {
    cat "$story" "$observer"
    [[ $2 == full ]] && printf '\nPropertySet(GetPreferences(), "Windowed", false)\n'
  } > "$dir/story.lua"
  "$vhpack" script "$dir/story.lua" "$dir/game/_boot.lua" > /dev/null || { fail "the story cannot be enciphered"; return 1; }
  start_shell "$1" "$2" out.txt
}

# Starts the shell on the run's game folder ($1 the screen size, $2 "window" or "full", its output into the
# run's file $3), finds its window, focuses and measures it (WIDTH, HEIGHT) and waits for the greeting (not
# with $4 "early"); the X server and the user's folders stay as they are.
start_shell() {
  local before
  before=$(field frames)
  started=$(date +%s.%N)
  "$shell" --data "$dir/game" > "$dir/$3" 2>&1 &
  shell_pid=$!
  spoken=() replies=() stuck_reported=
  # A game that stops drawing has its threads' stacks printed (once a run).
  watch_frames "$shell_pid" field frames
  # Started again, the game reports from its first frame.
  wait_until "[[ -n \$(field frames) ]] && ((\$(field frames) < ${before:-999999999}))" 60 ||
    { fail "the game reported nothing: $(tail -5 "$dir/$3")"; return 1; }
  # The window can be named by its process a moment after the first frame is reported: look again for a while.
  window=
  wait_until 'window=$(xdotool search --pid "$shell_pid" 2> /dev/null | head -1); [[ -n "$window" ]]' 10
  [[ -n "$window" ]] || { fail "no window of the shell"; return 1; }
  frames_pass 10
  xdotool windowfocus "$window"
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
  local screen_w=${1%x*} screen_h=${1#*x}
  echo "[$run] window ${WIDTH}x${HEIGHT} at $X,$Y"
  if ((X < 0 || Y < 0 || X + WIDTH > screen_w || Y + HEIGHT > screen_h)); then
    fail "the window ${WIDTH}x${HEIGHT} at $X,$Y does not fit the ${1} screen"
  fi
  if [[ $2 == full ]] && ((WIDTH != screen_w || HEIGHT != screen_h)); then
    fail "full screen is ${WIDTH}x${HEIGHT} on a $1 screen"
  fi

  phase "started"
  [[ ${4:-} == early ]] && return 0
  # The greeting: the hero walks in and the keeper speaks. Meanwhile the shell draws no more frames than
  # the cap allows (the engine's own cap sleeps no wait over 50 ms: at 12 it drew as many as it could).
  local from=$EPOCHREALTIME drawn
  drawn=$(field frames)
  wait_until '[[ $(field busy) == false && $(field lines) -ge 1 ]]' 60 || step_failed "no greeting"
  drawn=$(($(field frames) - drawn))
  awk -v n="$drawn" -v a="$from" -v b="$EPOCHREALTIME" -v r="$VH_MAX_FRAME_RATE" 'BEGIN { exit !(n <= (b - a) * r + 2) }' ||
    fail "the game drew $drawn frames in $(awk -v a="$from" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s, capped at $VH_MAX_FRAME_RATE a second"
  phase "greeted"
}

# Quits through the menu (Escape unless it is open, 4), which must end the game with status 0.
# Waits up to 20 s for the shell to end after WHAT (a close or a quit) and fails unless it ended with status 0.
wait_for_game_end() {
  local what=$1 code i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$shell_pid" 2> /dev/null || break
    nap 0.1
  done
  if kill -0 "$shell_pid" 2> /dev/null; then
    step_failed "$what does not end the game"
    kill -KILL "$shell_pid" 2> /dev/null
  else
    wait "$shell_pid"
    code=$?
    [[ $code -eq 0 ]] || fail "the game ended after $what with status $code: $(tail -5 "$dir/out.txt")"
  fi
  shell_pid=
}

quit_by_menu() {
  if [[ $(field menu) != true ]]; then
    key Escape
    wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu"
  fi
  key 4
  wait_for_game_end "Quit"
}

# What was heard in the run: the lines' voices over the ducked music, the replies during which a menu entry
# was taken, and the whole run under full scale.
check_recording() {
  # What was heard: the lines' voices over the ducked music.
  if [[ ! -s "$heard" ]]; then
    fail "no sound was recorded"
  else
    local span level
    for span in "${spoken[@]}"; do
      level=$("$probe" level "$heard" $span)
      awk -v l="$level" 'BEGIN { exit !(l > -40) }' || fail "the lines between $span s are not heard ($level dB)"
    done
    # The keeper's replies during which a menu entry was taken: found in the recording (which starts a
    # little after the shell), heard whole, the last fifth of his voice too, and the music under them 9 dB
    # down (one duck), within 2 dB.
    local seen voice start all last length music
    for span in "${replies[@]}"; do
      read -r seen voice <<< "$span"
      read -r start all last length <<< "$("$probe" placed "$heard" "$game/$voice.wav" \
        "$(awk -v s="$seen" 'BEGIN { print s - 6 }')" "$(awk -v s="$seen" 'BEGIN { print s + 1 }')")"
      awk -v a="${all:--120}" -v l="${last:--120}" 'BEGIN { exit !(a > -3 && a < 3 && l > -3 && l < 3) }' ||
        fail "the reply seen at $seen s ($voice) is not heard to its end: ${all:-?} dB whole, ${last:-?} dB at its end"
      music=$("$probe" gain "$heard" "$game/../sources/music_loop.wav" \
        "$(awk -v s="$start" 'BEGIN { print s + 0.3 }')" "$(awk -v s="$start" -v l="$length" 'BEGIN { print s + l - 0.3 }')")
      echo "[$run] the reply at ${start:-?} s: voice ${all:-?} dB (its end ${last:-?} dB), the music under it ${music:-?} dB"
      awk -v m="${music:--120}" 'BEGIN { exit !(m > -11 && m < -7) }' ||
        fail "the music under the reply at ${start:-?} s is at ${music:-?} dB, not 9 dB down"
    done
    # Nothing in the whole run reaches full scale.
    local peak full at
    read -r peak full at <<< "$("$probe" peak "$heard")"
    echo "[$run] the recording's peak: ${peak:-?} at ${at:-?} s (${full:-?} samples at full scale)"
    [[ ${full:-1} == 0 ]] && awk -v p="${peak:-9}" 'BEGIN { exit !(p < 1) }' ||
      fail "the mix reaches full scale: peak ${peak:-?} at ${at:-?} s of $heard, ${full:-?} samples"
  fi
}

play() {
  launch "$1" "$2" || return
  # A click on nothing (the band above the room) leaves the hero where she is.
  local hero
  hero=$(field hero)
  point_at $((WIDTH / 2)) $((HEIGHT / 40))
  if [[ -z "$(field under)" ]]; then
    click_here
    wait_free 30 || step_failed "the story is not free after a click on nothing"
    [[ $(field hero) == "$hero" && $(field dialog) == false ]] ||
      step_failed "a click on nothing moved the hero from $hero or offered answers"
  fi

  # A walk: eight quick clicks on the floor a step to the right of the hero's feet (short of the keeper, so
  # that she never stands in front of him or the key in the picture), each replacing her path while she
  # walks: her footsteps keep one rhythm, at most one a 0.4 s (they once stacked up, a thread for each walk).
  wait_until '[[ $(field busy) == false && $(field dialog) == false && $(field menu) == false ]]' 60 ||
    step_failed "the story is not free for a walk"
  read -r hx hy <<< "$(drawn_at Hero)"
  point_at $((hx + WIDTH / 16)) "$hy"
  if [[ -n "$(field under)" ]]; then
    step_failed "the floor beside the hero is taken by $(field under)"
  else
    local walks clicks steps
    walks=$(field walks) clicks=$(field clicks) steps=$(field steps)
    xdotool click --repeat 8 --delay 120 1
    wait_until "[[ \$(field clicks) -ge $((clicks + 8)) ]]" 30 || step_failed "the story did not handle eight clicks"
    wait_until "[[ \$(field walks) -ge $((walks + 8)) ]]" 30 || step_failed "eight clicks on the floor start no eight walks"
    wait_until "[[ \$(field hero) != '$hero' && \$(field walking) == false ]]" 30 || step_failed "a click on the floor does not walk"
    (($(field steps) > steps)) || step_failed "the walk is not heard"
    awk -v g="$(field stepGap)" 'BEGIN { exit !(g != "" && g >= 0.4) }' ||
      step_failed "two footsteps $(field stepGap) s apart (at most one a 0.4 s)"
  fi

  phase "walked"
  # The keeper's answers; an asked one drops out, so the first offered each time asks them in turn, and the
  # last is the help that sets the rule. "lang" switches the language in between: the click on the keeper
  # that follows at once must offer texts in the new language.
  local choice asked offered extra
  offer_light=()
  local frames
  for choice in $3; do
    case $choice in
      lang)
        switch_language
        continue ;;
      save)
        menu_entry 1
        wait_until '[[ $(subtitle) == Saved || $(subtitle) == Gespeichert ]]' 20 || step_failed "the menu does not save"
        continue ;;
      load)
        frames=$(field frames)
        menu_entry 2
        wait_until "loaded_since $frames && [[ \$(field busy) == false ]]" 60 || step_failed "the menu does not load"
        continue ;;
    esac
    IFS=/ read -r asked offered extra <<< "$choice"
    answer "$asked" "$offered" "$extra" || break
  done
  # An offer after a switch draws its texts as the first offer did (answers with numbers only drew a
  # twentieth of it).
  ((${#offer_light[@]} == 0)) || echo "[$run] light pixels of the answers' texts, offer by offer: ${offer_light[*]}"
  local light
  for light in "${offer_light[@]:1}"; do
    ((light * 4 >= ${offer_light[0]:-0})) ||
      fail "an offer drew $light light pixels, the first ${offer_light[0]:-0} (answers ${offer_light[*]})"
  done
  local helped=false
  [[ "$3" == *"1/1"* ]] && helped=true
  [[ $(field helped) == "$helped" ]] || step_failed "the rule is '$(field helped)' after the answers $3"

  phase "answered"
  # The key on the table, then the door: used ($4 "use"), or only found under the pointer where they are
  # drawn ("point"), the story staying in the room.
  local at scene=room
  at=$(drawn_at Key)
  if [[ -z "$at" ]]; then
    step_failed "the key is not drawn"
  else
    read -r x y <<< "$at"
    if [[ $4 == use && $2 == window ]]; then
      # The menu opened while she goes for the key: her remark starts under it, and the menu stays on
      # screen (a line once took its caption, and a digit then acted on a menu no longer shown). Closed, the
      # caption is her remark again, and 4 does nothing.
      local lines
      lines=$(field lines)
      if click_on Key "$x" "$y" && wait_until '[[ $(field busy) == true ]]' 10; then
        key Escape
        wait_until "[[ \$(field lines) -gt $lines ]]" 40 || step_failed "her remark on the key does not start"
        [[ $(field menu) == true && $(subtitle) == *Quit* ]] ||
          step_failed "a line starting under the open menu took its place (shown: '$(subtitle)')"
        key Escape
        wait_within 1 '[[ $(field menu) == false && $(subtitle) == Tamsin:* ]]' ||
          step_failed "her remark is not back a second after the menu closed (shown: '$(subtitle)')"
        key 4
        frames_pass 5
        [[ $(field quitting) == false && $(field menu) == false ]] && kill -0 "$shell_pid" 2> /dev/null ||
          step_failed "4 acted on a menu that is not on screen"
        wait_until '[[ $(field inventory) == key && $(field busy) == false ]]' 40 || step_failed "clicking the key does not take it"
      else
        step_failed "clicking the key does not send her for it"
      fi
    elif [[ $4 == use ]]; then
      click_on Key "$x" "$y" && { wait_until '[[ $(field inventory) == key && $(field busy) == false ]]' 40 ||
        step_failed "clicking the key does not take it"; }
    else
      point_at "$x" "$y"
      wait_until '[[ $(field under) == Key ]]' 10 || step_failed "pointing at the key finds '$(field under)'"
    fi
  fi
  read -r x y <<< "$(drawn_at Door)"
  if [[ $4 == use ]]; then
    scene=hall
    # The keeper's farewell at the door follows the rule (the window run's rule came back with a load).
    local farewell="Orrin: Off you go, then. The lamp and I will manage."
    [[ $helped == true ]] && farewell="Orrin: Thank you, friend. Meet me at the foot of the stairs."
    click_on Door "$x" "$y" && {
      wait_until '[[ $(subtitle) == Orrin:* || $(field scene) == hall ]]' 60
      [[ $(subtitle) == "$farewell" ]] || step_failed "the keeper's farewell is not '$farewell' (shown: '$(subtitle)')"
      wait_until '[[ $(field scene) == hall && $(field busy) == false ]]' 60 || step_failed "the door does not lead to the hall"
    }
    phase "in the hall"
    # The keeper waits at the stairs (and has greeted her): a click on him ends the story. Or his note lies
    # there to be read, and a click on the stairs ends it.
    local last=Stairs
    if [[ $helped == true ]]; then
      [[ -n $(drawn_at Keeper) && -z $(drawn_at Note) ]] || step_failed "the keeper does not wait in the hall"
      last=Keeper
    else
      [[ -z $(drawn_at Keeper) ]] || step_failed "the keeper waits although no help was offered"
      # A picture drawn behind the story (on a loaded machine) can show something else of its paper's grey
      # near the note: what is found is looked for again until the pointer there is on the note.
      local note seen= found= tries
      for ((tries = 0; tries < 5; tries++)); do
        note=$(note_in_picture) || break
        seen=$note
        read -r x y _ <<< "$note"
        point_at "$x" "$y"
        wait_until '[[ $(field under) == Note ]]' 2 && { found=1; break; }
      done
      if [[ -n $found ]]; then
        xdotool click 1
        wait_until '[[ $(field note) == true && $(field busy) == false ]]' 40 || step_failed "clicking the note does not read it"
      elif [[ -n $seen ]]; then
        step_failed "pointing at the note seen in the picture at ($x, $y) finds '$(field under)'"
      else
        step_failed "the note is not seen in the picture where the story puts it ($(drawn_at Note))"
      fi
    fi
    read -r x y <<< "$(drawn_at $last)"
    click_on $last "$x" "$y" && { wait_until '[[ $(field ended) == true && $(field busy) == false ]]' 40 ||
      step_failed "a click on the $last does not end the story"; }
    wait_until '[[ $(subtitle) == "The End."* ]]' 10 || step_failed "no end caption"
  else
    point_at "$x" "$y"
    wait_until '[[ $(field under) == Door ]]' 10 || step_failed "pointing at the door finds '$(field under)'"
  fi

  phase "in the $scene"
  if [[ $2 == full ]]; then
    # A save the user's folder cannot take says so, in the game and in one line on stderr, and a load with
    # nothing saved says so too. The game's folder is replaced by a file (as root the test could write into
    # a folder of any mode); then it is put back.
    local folder
    folder=$(find "$dir/data/Vornholm Games" -mindepth 1 -maxdepth 1 -type d | head -1)
    if [[ -n $folder ]] && mv "$folder" "$folder.kept" && : > "$folder"; then
      key Escape
      wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu"
      key 1
      wait_until '[[ $(subtitle) == "Not saved" && $(field menu) == false ]]' 10 ||
        step_failed "a save into a folder that cannot take it shows no notice"
      wait_until '[[ $(grep -c "^Not saved: .*demo.bundle: " "$dir/out.txt") -eq 1 ]]' 5 ||
        fail "a failed save does not say why in one line: $(grep -i "save" "$dir/out.txt" | head -3)"
      grep -q "^Not saved: $folder/demo.bundle: .*Not a directory\$" "$dir/out.txt" ||
        fail "the failed save's line names not the folder and the cause: $(grep "^Not saved" "$dir/out.txt" | head -2)"
      [[ -z $(field saved) ]] || step_failed "a failed save counts as saved"
      key Escape
      wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu"
      key 2
      wait_until '[[ $(subtitle) == "Nothing to load" ]]' 10 || step_failed "a load with nothing saved says nothing"
      rm -f "$folder"
      mv "$folder.kept" "$folder"
    else
      fail "no user folder of the game in $dir/data"
    fi
  fi
  # The menu: save, load, the menu again after the load, German, quit.
  key Escape
  wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu"
  key 1
  wait_until '[[ -n $(field saved) && $(field menu) == false ]]' 20 || step_failed "the menu does not save"
  wait_free 30 || step_failed "the story is not free after the save"
  key Escape
  wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu after saving"
  frames=$(field frames)
  key 2
  wait_until "loaded_since $frames && [[ \$(field scene) == $scene ]]" 60 ||
    step_failed "the menu does not load the save into the $scene"
  frames_pass 5
  key Escape
  wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu after the load"
  frames_pass 5
  [[ $(field menu) == true ]] || step_failed "the menu closed by itself after the load"
  key 3
  wait_until '[[ $(field language) == german ]]' 20 || step_failed "the menu does not switch to German"
  # In the hall the end caption stays, and follows the language at once.
  if [[ $scene == hall ]]; then
    wait_until '[[ $(subtitle) == "Ende."* ]]' 10 || step_failed "the end caption is not in German"
  fi
  key Escape
  wait_until '[[ $(field menu) == true ]]' 10 || step_failed "Escape opens no menu in German"
  [[ $(subtitle) == *Beenden* ]] || step_failed "the menu is not in German"
  phase "German"
  quit_by_menu

  phase "ended"
  check_recording
  [[ $2 == full ]] && play_without_user_folder
  stop_all
}

# The game started again with its user folder replaced by a file: start-up says once that there is no user
# folder, naming it and the system's reason, and a save from the menu shows "Not saved" and says so in one
# line naming the folder, the file and the reason. Then it quits.
play_without_user_folder() {
  local folder frames
  folder=$(find "$dir/data/Vornholm Games" -mindepth 1 -maxdepth 1 -type d | head -1)
  [[ -n $folder ]] || { fail "no user folder of the game in $dir/data"; return; }
  rm -rf "$folder" && : > "$folder"
  frames=$(field frames)
  # Its sound apart, so that the run's recording stays as it was checked.
  VH_AUDIO_CAPTURE_PATH=$dir/heard-nofolder.wav "$shell" --data "$dir/game" > "$dir/out-nofolder.txt" 2>&1 &
  shell_pid=$!
  wait_until "[[ \$(field frames) -lt ${frames:-0} && \$(field frames) -gt 10 ]]" 60 ||
    { fail "the game without a user folder reported nothing: $(tail -3 "$dir/out-nofolder.txt")"; return; }
  [[ $(grep -c "^No user folder: " "$dir/out-nofolder.txt") -eq 1 ]] &&
    grep -qxF "No user folder: $folder/: Not a directory (saves and preferences are not kept)" "$dir/out-nofolder.txt" ||
    fail "start-up does not say once that the user folder cannot be made: $(grep -i "folder" "$dir/out-nofolder.txt" | head -3)"
  window=
  wait_until 'window=$(xdotool search --pid "$shell_pid" 2> /dev/null | head -1); [[ -n "$window" ]]' 20
  [[ -n $window ]] && xdotool windowfocus "$window"
  menu_entry 1
  wait_until '[[ $(subtitle) == "Not saved" && $(field menu) == false ]]' 20 ||
    step_failed "a save without a user folder shows no notice"
  wait_until "grep -qxF 'Not saved: $folder/demo.bundle: there is no user folder to save in: Not a directory' \"\$dir/out-nofolder.txt\"" 10 ||
    fail "a save without a user folder does not name the folder and the reason: $(grep "^Not saved" "$dir/out-nofolder.txt" | head -2)"
  quit_by_menu
  phase "no user folder"
}

# Keeps the longest time the window's picture stood still while the game drew no frame either (seconds, in
# $dir/still) while the game runs, and
# how many pictures were read ($dir/reads): one every half second. Started in the background; ended by
# killing it.
watch_picture() {
  local last= sum since now reads=0 frames since_frames=
  since=$(date +%s.%N)
  echo 0 > "$dir/still"
  while kill -0 "$shell_pid" 2> /dev/null; do
    if "$probe" save "$window" "$dir/watch.ppm" 2> /dev/null; then
      reads=$((reads + 1))
      echo "$reads" > "$dir/reads"
      sum=$(md5sum < "$dir/watch.ppm")
      now=$(date +%s.%N)
      frames=$(field frames)
      if [[ $sum != "$last" ]]; then
        last=$sum since=$now since_frames=$frames
      elif [[ $frames != "$since_frames" ]]; then
        # The game drew frames of a still moment (a load, a pause in the story): it is not the game that
        # stopped presenting frames, which is what this watch is for.
        since=$now since_frames=$frames
      else
        if awk -v now="$now" -v since="$since" -v worst="$(cat "$dir/still")" 'BEGIN { exit !(now - since > worst) }'; then
          awk -v now="$now" -v since="$since" 'BEGIN { printf "%.1f\n", now - since }' > "$dir/still"
          # Where the story stood then, for the report.
          echo "$(since_start) s, scene $(field scene), busy $(field busy), frames $(field frames)" > "$dir/still_at"
        fi
      fi
    fi
    nap 0.5
  done
}

# A run played with the mouse alone in the shell's window on a 1024x768 screen (819x460): the answers put
# away by a walk, one asked by a click on it (the offer of help), the key, the door, the hall to the end
# caption, and 5 there, which starts a new game in the room. Meanwhile the picture must keep changing.
play_by_mouse() {
  launch "$1" window || return
  local watcher
  watch_picture &
  watcher=$!
  local kx ky x y
  # The answers, then a walk away from them: they go.
  read -r kx ky _ <<< "$(keeper_in_picture)"
  if click_on Keeper "$kx" "$ky" && wait_until '[[ $(field dialog) == true && $(subtitle) == *"3: "* ]]' 10; then
    # Walked away to the floor in front of him, between the camera and him.
    local hero
    hero=$(field hero)
    read -r x y <<< "$(drawn_at Front)"
    point_at "$x" "$y"
    xdotool click 1
    wait_until '[[ $(field dialog) == false && -z $(subtitle) ]]' 10 ||
      step_failed "a walk leaves the answers on screen"
    wait_until "[[ \$(field hero) != '$hero' && \$(field busy) == false && \$(field walking) == false ]]" 20 ||
      step_failed "the walk away does not walk"
  else
    step_failed "clicking the keeper opens no three answers"
  fi
  phase "walked away"
  # A save, then the offer of help with the menu's Load taken while the keeper replies: his reply is heard to
  # its end, then the save before the offer comes back (the offer made again below).
  menu_entry 1
  wait_until '[[ $(subtitle) == Saved ]]' 20 || step_failed "the menu does not save"
  wait_free 30
  hero_in_front=1
  answer 3 3 load
  phase "loaded during the reply"
  # The answers again; the third (the offer of help) is pointed at, lights up and is clicked.
  read -r kx ky _ <<< "$(keeper_in_picture)"
  if click_on Keeper "$kx" "$ky" && wait_until '[[ $(field answers) == */*/* ]]' 10; then
    local lines
    lines=$(field lines)
    IFS=, read -r x y <<< "$(field answers | cut -d/ -f3)"
    point_at "$(awk -v f="$x" -v w="$WIDTH" 'BEGIN { printf "%d", f * w }')" \
      "$(awk -v f="$y" -v h="$HEIGHT" 'BEGIN { printf "%d", f * h }')"
    wait_until '[[ $(field hovered) == 3 ]]' 10 || step_failed "the answer under the pointer is not lit ($(field hovered))"
    xdotool click 1
    # While the keeper replies, the menu's language entry: he ends his reply in English, then the game is in
    # German, with the rule set.
    local reply
    wait_until '[[ $(subtitle) == Orrin:* ]]' 20 || step_failed "the keeper does not reply to the offer of help"
    reply=$(subtitle)
    replies+=("$(since_start) keeper_answer_help_$(field language)")
    menu_entry 3
    wait_within 1 '[[ $(field menu) == false && $(subtitle) == "$reply" ]]' ||
      step_failed "the keeper's line is not back a second after the menu's language entry (shown: '$(subtitle)')"
    wait_until "[[ \$(field busy) == false && \$(field lines) -ge $((lines + 2)) && \$(field helped) == true ]]" 40 ||
      step_failed "a click on the offer of help does not ask it"
    wait_until '[[ $(field language) == german ]]' 20 || step_failed "the language taken during his reply is not German"
  else
    step_failed "the answers are not drawn"
  fi
  phase "answered by a click"
  # The key, and the door clicked while she goes for it (the hourglass): the click is kept and acted on once
  # she has it.
  read -r x y <<< "$(drawn_at Key)"
  if click_on Key "$x" "$y" && wait_until '[[ $(field busy) == true ]]' 10; then
    read -r x y <<< "$(drawn_at Door)"
    if click_on Door "$x" "$y"; then
      wait_until '[[ $(field queued) == Door || $(field inventory) == key ]]' 10
      [[ $(field busy) == false || $(field queued) == Door ]] || step_failed "a click while busy is not kept"
      # The mark shows the key's name in the language chosen (German by now).
      wait_until '[[ $(field inventory) == key && $(field mark) == Schl*ssel ]]' 40 ||
        step_failed "clicking the key does not take it, or its mark is not shown ('$(field mark)')"
      wait_until '[[ $(field scene) == hall && $(field busy) == false ]]' 60 ||
        step_failed "the door clicked while busy does not lead to the hall"
    fi
  else
    step_failed "clicking the key does not send her for it"
  fi
  phase "in the hall"
  read -r x y <<< "$(drawn_at Keeper)"
  click_on Keeper "$x" "$y" && { wait_until '[[ $(field ended) == true && $(field busy) == false ]]' 40 ||
    step_failed "a click on the keeper does not end the story"; }
  wait_until '[[ $(subtitle) == "Ende."* ]]' 10 || step_failed "no end caption (in German)"
  phase "the end"
  # 5, as the end caption says: a new game, the room afresh.
  key 5
  wait_until '[[ $(field scene) == room && -z $(field inventory) && $(field ended) == false && $(field helped) == false ]]' 30 ||
    step_failed "5 on the end caption does not start again"
  frames_pass 5
  # In the new game, the offer of help, a save taken during the keeper's reply, and the window closed
  # before it is over.
  save_and_close
  phase "closed"
  kill "$watcher" 2> /dev/null
  wait "$watcher" 2> /dev/null
  local still reads
  still=$(cat "$dir/still" 2> /dev/null) reads=$(cat "$dir/reads" 2> /dev/null)
  ((${reads:-0} >= 20)) || fail "the window's picture was read only ${reads:-0} times"
  awk -v s="${still:-99}" 'BEGIN { exit !(s <= 3) }' ||
    fail "the picture stood still for ${still:-?} s (until $(cat "$dir/still_at" 2> /dev/null))"
  echo "[$run] the picture stood still for at most ${still:-?} s (${reads:-0} pictures read)"
  check_recording
  load_after_the_close "$1"
  phase "quit"
  stop_all
}

# The second run asks nothing: the first run's answers add nothing new to see there, and time.
[[ -z "$only" || $only == window ]] &&
  play 1280x720 window "1/3/menu lang 1/2/dbl lang 1/1/saveload" use
[[ -z "$only" || $only == full ]] && play 1024x768 full "" use
# The mouse run plays only when asked for: its CTest entry is DemoRealPlayMouse.
[[ $only == mouse ]] && play_by_mouse 1024x768
if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "the demo played through with real pointer and key events (${only:-window and full screen})"
