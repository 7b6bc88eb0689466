# bash completion for babytalk
#
# Completes the program's keys and the truth values of its flags. The one positional
# word is free text and babytalk reads no files, so nothing is offered for it: no file
# names, ever. Needs nothing from the bash-completion package.

# The keys that --help lists, and no others. Quoted and kept in arrays: '-?' is a glob
# pattern.
_babytalk_flags=(--nfw --nre -p)
_babytalk_keys=("${_babytalk_flags[@]}" '-?' --help)
_babytalk_values=(true false)

# Whether $1 is a flag that takes a truth value after '='.
_babytalk_takes_value() {
  local flag
  for flag in "${_babytalk_flags[@]}"; do
    [[ $1 == "$flag" ]] && return 0
  done
  return 1
}

# Offers each of the words after $1 and $2 that begins with $1, with $2 in front of it.
_babytalk_offer() {
  local typed=$1 lead=$2 word
  shift 2
  for word in "$@"; do
    [[ $word == "$typed"* ]] && COMPREPLY+=("$lead$word")
  done
}

_babytalk() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev="" before=""
  ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}

  # With '=' in COMP_WORDBREAKS (bash's default), "--nfw=tr" arrives as the words
  # "--nfw" "=" "tr", and only the text after '=' gets replaced.
  # A value of a key that takes none, or of an unknown key, gets nothing.
  if [[ $cur == "=" ]]; then
    _babytalk_takes_value "$prev" && _babytalk_offer "" "" "${_babytalk_values[@]}"
  elif [[ $prev == "=" ]]; then
    _babytalk_takes_value "$before" && _babytalk_offer "$cur" "" "${_babytalk_values[@]}"
  elif [[ $cur == *=* ]]; then
    # Without '=' in COMP_WORDBREAKS the whole "--nfw=tr" is one word.
    if _babytalk_takes_value "${cur%%=*}"; then
      _babytalk_offer "${cur#*=}" "${cur%%=*}=" "${_babytalk_values[@]}"
    fi
  elif [[ -z $cur || $cur == -* ]]; then
    _babytalk_offer "$cur" "" "${_babytalk_keys[@]}"
  fi
  return 0
}

complete -F _babytalk babytalk
