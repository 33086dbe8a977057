# Sourced by run.sh and test.sh: installs the Debian packages the build, the
# tests and the demo need, and only those that are missing. When it cannot
# install them (not root and no sudo, no apt-get, apt-get failing), it says
# in one line which packages are missing and how to install them, and fails.
tr_packages=(g++ cmake make pkg-config libstb-dev libutf8proc-dev libgtest-dev libbenchmark-dev
             nlohmann-json3-dev libcli11-dev zlib1g-dev libfreetype-dev clang libclang-rt-14-dev chromium
             fonts-dejavu-core fonts-texgyre fonts-ipafont-gothic libharfbuzz-dev libfribidi-dev fonts-noto-core fonts-font-awesome)

tr_install_deps() {
    local missing=() pkg
    for pkg in "${tr_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local how="sudo apt-get install ${missing[*]} (or the same as root, without sudo)"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "missing packages: ${missing[*]}; not root and no sudo: install them with: $how" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "missing packages: ${missing[*]}; no apt-get here: install these Debian packages or their equivalents" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    if ! "${sudo[@]}" apt-get update -qq ||
       ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
             "${missing[@]}"; then
        echo "missing packages: ${missing[*]}; apt-get failed (see above): install them with: $how" >&2
        return 1
    fi
}
