# bash completion for plenart-cli                          -*- shell-script -*-

_plenart_cli()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info normalize compress undo help --help --version' -- "$cur"))
        return
    fi

    local command=${words[1]} options value_options i
    case $command in
        help)
            ((cword == 2)) && COMPREPLY=($(compgen -W 'info normalize compress undo' -- "$cur"))
            return
            ;;
        info)
            options='--json --loudness --recursive --one-file-system --files-from
                --null --help'
            value_options='--files-from'
            ;;
        normalize)
            options='--level --loudness --true-peak --album --dry-run --no-sync
                --trash-originals --output-dir --overwrite --jobs --json --quiet --summary
                --recursive --one-file-system --files-from --null --help'
            value_options='--level|--loudness|--true-peak|--jobs|--files-from|--output-dir'
            ;;
        compress)
            options='--dry-run --no-sync --trash-originals --output-dir --overwrite --jobs --json
                --quiet --summary --recursive --one-file-system --files-from --null --help'
            value_options='--jobs|--files-from|--output-dir'
            ;;
        undo)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--list --dry-run --json --help --' -- "$cur"))
            else
                # The ids of the recorded runs, newest first.
                COMPREPLY=($(compgen -W "$("${words[0]}" undo --list 2>/dev/null | cut -f1)" -- "$cur"))
            fi
            return
            ;;
        *)
            return
            ;;
    esac

    # After "--" every word is a file.
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir '@([wW][aA][vV])'
            return
        fi
    done

    if [[ $prev == --output-dir ]]; then
        _filedir -d
        return
    fi

    # The list of names is any file.
    if [[ $prev == --files-from ]]; then
        _filedir
        return
    fi

    # A number follows these options: nothing to offer.
    if [[ -n $value_options && $prev == @($value_options) ]]; then
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --" -- "$cur"))
        return
    fi

    # A folder stands for its .wav files, in any case.
    _filedir '@([wW][aA][vV])'
} &&
    complete -F _plenart_cli plenart-cli

# ex: filetype=sh
