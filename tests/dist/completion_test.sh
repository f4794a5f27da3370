#!/usr/bin/env bash
# Completes command lines with the varnello-sheets completion under
# bash-completion, as an interactive bash would, and checks the answers.
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
completion=$1
program=$2

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck disable=SC1090
source "$completion" || exit 1

failures=0
# compopt only works while readline completes; the options it sets are not checked here.
compopt() { :; }

# Splits LINE into words as readline does (blanks, and "=" standing apart),
# runs the completion at its end and prints the answers sorted on one line.
complete_line()
{
    local line=$1 rest word
    local -a split=()
    for word in $line; do
        while [[ $word == *=* ]]; do
            rest=${word#*=}
            [ -n "${word%%=*}" ] && split+=("${word%%=*}")
            split+=("=")
            word=$rest
        done
        [ -n "$word" ] && split+=("$word")
    done
    [[ $line == *" " || $line == *= ]] && split+=("")
    COMP_WORDS=("$program" "${split[@]:1}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$program ${line#* }"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _varnello_sheets
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

expect()
{
    local line=$1 expected=$2 got
    got=$(complete_line "$line")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line' completes to '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

# Read --help once here, not in every subshell below.
_varnello_sheets_options "$program"

colours="aqua black blue fuchsia gray green lime maroon navy olive purple red silver teal white yellow"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/album" "$folder/alpine" "$folder/beach"
touch "$folder/al.jpg" "$folder/alps.txt"
cd "$folder" || exit 1

expect "prog --col" "--columns="
expect "prog --qu" "--quiet"
expect "prog --thumb-size " "100 120 140 160 180 200"
expect "prog --thumb-size 1" "100 120 140 160 180"
expect "prog --thumb-size=2" "200"
expect "prog --rows=" "3 4 5 6 7 8 9"
expect "prog --background " "$colours"
expect "prog --background=na" "navy"
expect "prog --foreground YE" "yellow"
expect "prog --format " "jpeg pdf png"
expect "prog --paper " "a3 a4 a5 legal letter sheet tabloid"
expect "prog --layout " "print screen"
expect "prog --formats " "all heif jpeg png raw tiff webp"
expect "prog --formats=r" "raw"
expect "prog --formats jpeg,p" "jpeg,png"
expect "prog --formats jpeg,heif,t" "jpeg,heif,tiff"
expect "prog --sort " "modified name size taken"
expect "prog --sort=t" "taken"
expect "prog --rev" "--reverse"
expect "prog --label " ""
expect "prog --footer=" ""
expect "prog --caption " ""
expect "prog --dpi=" ""
expect "prog --border al" "album alpine"
expect "prog --smooth --auto-orient --keep-going al" "album alpine"
expect "prog --keep" "--keep-going"
expect "prog " "album alpine beach"
expect "prog --output al" "album alpine"
expect "prog --output=b" "beach"
expect "prog --shard " "auto"
expect "prog --exclude " ""
expect "prog --recursive --follow-links al" "album alpine"
expect "prog --man" "--manifest"

# Typefaces come from fontconfig; DejaVu (fonts-dejavu-core) is installed with the build.
got=$(complete_line "prog --font DejaV")
[[ " $got " == *" DejaVu Sans "* ]] || { echo "FAIL: --font DejaV completes to '$got'"; failures=$((failures + 1)); }

# Every option --help lists is offered.
for option in $("$program" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    got=$(complete_line "prog ${option%?}")
    [[ " $got " == *" $option"[=\ ]* ]] || { echo "FAIL: $option is not offered for ${option%?}: $got"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] && echo "completion answers as expected"
exit "$failures"
