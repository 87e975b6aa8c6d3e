# bash completion for fxhost: commands, options (from `fxhost COMMAND
# --help`, so they follow the tool), plug-in names (from `fxhost list`),
# parameter names after --set (from `fxhost params PLUGIN --names`), choices,
# files where a file is wanted.

_fxhost_plugins() {
  "${1:-fxhost}" list 2>/dev/null | while read -r name _; do
    printf '%s\n' "${name,,}"
  done
}

# The long options of `fxhost COMMAND --help`, one a line.
_fxhost_options() {
  "$1" "$2" --help 2>/dev/null | awk '
    /^Options:/ { on = 1; next }
    on && /^$/ { exit }
    on && /^  -/ { n = split($1, f, ","); for (i = 1; i <= n; i++) if (f[i] ~ /^--/) print f[i] }'
}

_fxhost() {
  local cur prev words cword
  _init_completion -n = 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  local exe=${words[0]}
  local command="" plugin="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=${words[i]}
        elif [[ -z $plugin && ${words[i - 1]} != -* ]]; then
          plugin=${words[i]}
        fi
        ;;
    esac
  done

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "list about params render preview mask --help --version" -- "$cur"))
    return
  fi

  case $prev in
    -i | --input | -o | --output | --job | --save)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
    --depth) COMPREPLY=($(compgen -W "8 16" -- "$cur")); return ;;
    --quality) COMPREPLY=($(compgen -W "high low" -- "$cur")); return ;;
    --resolution) COMPREPLY=($(compgen -W "full half third quarter" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "png tif exr jpg" -- "$cur")); return ;;
    --input-colorspace) COMPREPLY=($(compgen -W "bt601 bt709 bt2020" -- "$cur")); return ;;
    --input-range) COMPREPLY=($(compgen -W "tv pc" -- "$cur")); return ;;
    --set)
      [[ -n $plugin ]] || return
      # Names hold blanks: offered whole, quoted, with "=" to go on.
      local IFS=$'\n' name
      local typed=${cur#[\"\']}
      COMPREPLY=()
      for name in $("$exe" params "$plugin" --names 2>/dev/null); do
        [[ $name == "$typed"* ]] && COMPREPLY+=("\"$name=")
      done
      compopt -o nospace 2>/dev/null
      return
      ;;
  esac

  case $command in
    about | params)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help --json --names" -- "$cur"))
      elif [[ -z $plugin ]]; then
        COMPREPLY=($(compgen -W "$(_fxhost_plugins "$exe")" -- "$cur"))
      fi
      ;;
    render | preview)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_fxhost_options "$exe" "$command")" -- "$cur"))
      elif [[ -z $plugin ]]; then
        COMPREPLY=($(compgen -W "$(_fxhost_plugins "$exe")" -- "$cur"))
      fi
      ;;
    mask)
      COMPREPLY=($(compgen -W "measure --help" -- "$cur"))
      ;;
  esac
}

complete -F _fxhost fxhost
