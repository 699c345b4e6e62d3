# Whether the agent is registered with a service manager other than systemd: the file
# that "vorq -service install" writes for Upstart, or for SysV init and OpenRC. Under
# systemd the package's own unit runs the service.
vorq_registered() {
    for definition in /etc/init/vorq.conf /etc/init.d/vorq; do
        [ -e "${DPKG_ROOT:-}$definition" ] && return 0
    done
    return 1
}

# Whether systemd runs the machine being configured (not a root being prepared for it).
vorq_systemd_runs() {
    [ -d "${DPKG_ROOT:-}/run/systemd/system" ]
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
