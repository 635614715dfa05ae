# bash completion for plenart-cli                          -*- shell-script -*-

_plenart_cli()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info normalize compress undo --help --version' -- "$cur"))
        return
    fi

    local command=${words[1]} options value_options i
    case $command in
        info)
            options='--json --loudness'
            value_options=''
            ;;
        normalize)
            options='--level --loudness --true-peak --album --dry-run --no-sync
                --trash-originals --output-dir --overwrite --jobs --json'
            value_options='--level|--loudness|--true-peak|--jobs|--output-dir'
            ;;
        compress)
            options='--dry-run --no-sync --trash-originals --output-dir --overwrite --jobs --json'
            value_options='--jobs|--output-dir'
            ;;
        undo)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--list --dry-run --json --' -- "$cur"))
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
            _filedir '@(wav|WAV)'
            return
        fi
    done

    if [[ $prev == --output-dir ]]; then
        _filedir -d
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

    _filedir '@(wav|WAV)'
} &&
    complete -F _plenart_cli plenart-cli

# ex: filetype=sh
