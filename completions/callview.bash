# bash completion for callview                                    -*- shell-script -*-
# The options, the letters of --list, the formats (of --list and of --stats), and files. Works with or without the
# bash-completion package (it uses no helper of it).

_callview() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--list --stats --search --exact --format --no-header --since --until --max-count --follow --output --help --version"

  # --option=value in one word: complete the value.
  if [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  elif [[ $cur == = ]]; then
    # bash splits --option=value at the =, which COMP_WORDBREAKS holds: the cursor just after it.
    cur=""
  elif [[ $COMP_CWORD -ge 2 && $prev == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  case $prev in
    --list)
      mapfile -t COMPREPLY < <(compgen -W "A B C D E F G H I J" -- "${cur^^}")
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "text csv json tsv sqlite html" -- "$cur")
      return
      ;;
    --output)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --search | --since | --until | --max-count | -m)
      # A caller's or file's name, a date, a number: nothing to offer.
      COMPREPLY=()
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _callview callview
