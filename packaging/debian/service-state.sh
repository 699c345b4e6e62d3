# Whether the agent is registered with a service manager: the file that
# "vorq -service install" writes for systemd, for Upstart, or for SysV init and OpenRC.
vorq_registered() {
    for definition in /etc/systemd/system/vorq.service /etc/init/vorq.conf /etc/init.d/vorq; do
        [ -e "${DPKG_ROOT:-}$definition" ] && return 0
    done
    return 1
}

# Whether an agent runs from the package's home: its PID lock names a live process of
# the agent's program ("(deleted)" once an upgrade has replaced the file). The lock
# outlives its process, and after a reboot the number may belong to anything else.
vorq_running() {
    pid=$(cat "${DPKG_ROOT:-}/var/lib/vorq/run/vorq.pid" 2>/dev/null) || return 1
    case "$pid" in
        '' | *[!0-9]*) return 1 ;;
    esac
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
        */vorq | */vorq" (deleted)") return 0 ;;
    esac
    return 1
}
