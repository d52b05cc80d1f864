# Sourced (by ShellStacks.sh and ShellTestScratch.sh) by the tests that play the built shell: reading the
# game's reports and waiting between looks with the shell's own builtins. A test polls the report about ten
# times a second for minutes; a grep, sed and tr started for every look took about a seventh of a core,
# next to the shell it watches on the same cores.

# The string value of the JSON member "$3" in the file $2, into the variable named $1; false (the variable
# emptied) without the file or the member. The key is a plain name (letters, digits, ':'), the value has no
# quote (the reports write none).
# shellcheck disable=SC2034  # report_value_into names the caller's variable
report_value() {
  local -n report_value_into=$1
  local text pattern="\"$3\": *\"([^\"]*)\""
  report_value_into=
  [[ -f $2 ]] || return 1
  IFS= read -r -d '' text < "$2"
  [[ $text =~ $pattern ]] || return 1
  report_value_into=${BASH_REMATCH[1]}
}

# Waits $1 seconds (a fraction allowed) without starting a process: a read, with that time limit, of a pipe
# this shell holds both ends of and no one writes.
[[ -n ${report_nap_fd:-} ]] || exec {report_nap_fd}<> <(:)
nap() {
  read -r -t "$1" -u "$report_nap_fd" _
  return 0
}
