# Sourced by run.sh and test.sh: installs the Debian packages the build, the
# tests and the demo need, and only those that are missing.
tr_packages=(g++ cmake make pkg-config libstb-dev libutf8proc-dev libgtest-dev libbenchmark-dev libfreetype-dev
             fonts-dejavu-core fonts-texgyre)

tr_install_deps() {
    local missing=() pkg
    for pkg in "${tr_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
