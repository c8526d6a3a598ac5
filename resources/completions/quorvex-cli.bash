# Bash completion for quorvex-cli: its commands, their words and options, files where a path goes.

_quorvex_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local global="--root --home --allow-access --help --version"

    # The value of an option that takes one.
    case $prev in
        --root|--home|--to)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --rules|--export)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --engine)
            COMPREPLY=($(compgen -W "service clamscan" -- "$cur"))
            return ;;
        --threat|--at|--limit|--max-filesize)
            return ;;
    esac

    # The command and its words so far, global options and their values left out.
    local words=() i=1
    while [ "$i" -lt "$COMP_CWORD" ]; do
        case ${COMP_WORDS[i]} in
            --root|--home) i=$((i + 2)); continue ;;
            -*) ;;
            *) words+=("${COMP_WORDS[i]}") ;;
        esac
        i=$((i + 1))
    done

    local choices="" options=""
    case ${words[0]-} in
        "")
            choices="scan update watch grant clean-browser report login-item quarantine allow history schedule engine persistence cache" ;;
        scan)
            local common="--json --remove --permanently --yes --export"
            case ${words[1]-} in
                "") choices="quick full folder" ;;
                quick) options="--rules --no-update --no-cache --scheduled $common" ;;
                full)
                    [ ${#words[@]} -eq 2 ] && COMPREPLY=($(compgen -d -- "$cur"))
                    options="--rules --no-update --no-system-signatures --engine --max-filesize --no-cache --scheduled $common" ;;
                folder)
                    [ ${#words[@]} -eq 2 ] && COMPREPLY=($(compgen -f -- "$cur"))
                    options="--no-system-signatures --engine --max-filesize --no-cache $common" ;;
            esac ;;
        grant) [ ${#words[@]} -eq 1 ] && choices="home applications whole" ;;
        clean-browser) [ ${#words[@]} -eq 1 ] && choices="firefox chrome safari"; options="--yes" ;;
        report) options="--stdout" ;;
        login-item) [ ${#words[@]} -eq 1 ] && choices="on off status" ;;
        quarantine)
            case ${words[1]-} in
                "") choices="list restore delete purge" ;;
                list) options="--json" ;;
                restore) options="--to" ;;
                delete) options="--all --yes" ;;
            esac ;;
        allow)
            case ${words[1]-} in
                "") choices="add remove list" ;;
                add)
                    [ ${#words[@]} -eq 2 ] && COMPREPLY=($(compgen -f -- "$cur"))
                    options="--threat" ;;
                remove) [ ${#words[@]} -eq 2 ] && COMPREPLY=($(compgen -f -- "$cur")) ;;
                list) options="--json" ;;
            esac ;;
        history)
            case ${words[1]-} in
                "") choices="show"; options="--json --limit" ;;
                show) options="--json" ;;
            esac ;;
        schedule)
            case ${words[1]-} in
                "") choices="quick full off status" ;;
                quick) [ ${#words[@]} -eq 2 ] && choices="daily weekly"; options="--at" ;;
                full)
                    if [ ${#words[@]} -eq 2 ]; then
                        COMPREPLY=($(compgen -d -- "$cur"))
                    elif [ ${#words[@]} -eq 3 ]; then
                        choices="daily weekly"
                    fi
                    options="--at" ;;
            esac ;;
        engine) [ ${#words[@]} -eq 1 ] && choices="start stop status"; options="--no-system-signatures --json" ;;
        persistence) options="--json --unsigned-only --rules" ;;
        cache) [ ${#words[@]} -eq 1 ] && choices="clear" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $global" -- "$cur"))
    else
        COMPREPLY+=($(compgen -W "$choices" -- "$cur"))
    fi
}

complete -o filenames -F _quorvex_cli quorvex-cli
