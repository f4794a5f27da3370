# bash completion for varnello-sheets                      -*- shell-script -*-

# The options are read from the program's own --help, so a new option
# completes without a change here. Values with a fixed set of choices are
# listed in _varnello_sheets below; add a case there for a new one.

# Sets _varnello_sheets_option_list: the long options, each with "=" when it
# takes a value. Called directly, not in $(...), so the answer is kept.
_varnello_sheets_options()
{
    local program=$1
    # --help starts the whole program: ask once per program per shell.
    [[ ${_varnello_sheets_options_of-} == "$program" ]] && return
    # "  -v, --version  ..." or "  --rows <n>  ...".
    _varnello_sheets_option_list=$(LC_ALL=C "$program" --help 2>/dev/null | sed -n \
        -e 's/^ *\(-[[:alnum:]], \)\{0,1\}\(--[[:alnum:]-]*\) <[^>]*>.*/\2=/p' \
        -e 's/^ *\(-[[:alnum:]], \)\{0,1\}\(--[[:alnum:]-]*\)\( \|$\).*/\2/p')
    _varnello_sheets_options_of=$program
}

_varnello_sheets()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --thumb-size)
            COMPREPLY=($(compgen -W '100 120 140 160 180 200' -- "$cur"))
            return
            ;;
        --columns | --rows)
            COMPREPLY=($(compgen -W '3 4 5 6 7 8 9' -- "$cur"))
            return
            ;;
        --background | --foreground)
            COMPREPLY=($(compgen -W 'black maroon green olive navy purple teal gray
                silver red lime yellow blue fuchsia aqua white' -- "${cur,,}"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'jpeg png pdf' -- "$cur"))
            return
            ;;
        --formats)
            # A comma list: the names before the last comma stay as typed.
            local typed=
            [[ $cur == *,* ]] && typed=${cur%,*},
            COMPREPLY=($(compgen -P "$typed" -W 'all jpeg png tiff webp heif raw' -- "${cur##*,}"))
            compopt -o nospace 2>/dev/null
            return
            ;;
        --paper)
            # The print layout's papers too; a custom size is typed.
            COMPREPLY=($(compgen -W 'sheet a4 a3 a5 letter legal tabloid' -- "$cur"))
            return
            ;;
        --layout)
            COMPREPLY=($(compgen -W 'screen print' -- "$cur"))
            return
            ;;
        --sort)
            COMPREPLY=($(compgen -W 'name taken modified size' -- "$cur"))
            return
            ;;
        --config)
            _filedir
            return
            ;;
        --output)
            _filedir -d
            return
            ;;
        --shard)
            COMPREPLY=($(compgen -W 'auto' -- "$cur"))
            return
            ;;
        --font)
            if type fc-list &>/dev/null; then
                local IFS=$'\n'
                COMPREPLY=($(compgen -W "$(fc-list : family 2>/dev/null | sed 's/,.*//' | sort -u)" \
                    -- "$cur"))
                compopt -o filenames
            fi
            return
            ;;
    esac
    $split && return

    _varnello_sheets_options "${words[0]}"
    local options=$_varnello_sheets_option_list
    # Any other option that takes a value: free text or a number.
    [[ $prev == --* && $'\n'$options$'\n' == *$'\n'$prev=$'\n'* ]] && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir -d
}
complete -F _varnello_sheets varnello-sheets
