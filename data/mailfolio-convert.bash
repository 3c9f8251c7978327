# bash completion for mailfolio-convert
_mailfolio_convert() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --type)
      COMPREPLY=($(compgen -W "msb txt" -- "$cur"))
      return ;;
    --output-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --export)
      COMPREPLY=($(compgen -W "mbox eml" -- "$cur"))
      return ;;
    --jobs)
      COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur"))
      return ;;
    --charset)
      COMPREPLY=($(compgen -W "windows-1251 windows-1252 koi8-r iso-8859-1 iso-8859-5 utf-8" -- "$cur"))
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--type --output-dir --archive --export --charset --prefer-plain --jobs --quiet --help --version" -- "$cur"))
    return
  fi
  # Inputs: message bases and text exports, in any letter case, and folders.
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -X '!*.@([mM][sS][bB]|[tT][xX][tT])' -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _mailfolio_convert mailfolio-convert
