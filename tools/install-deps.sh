# Sourced by run.sh, test.sh and fuzz/campaign.sh: installs the Debian
# packages the build, the tests, the demo and the scripts need, and only those
# that are missing. Every file a test reads comes from one of these packages.
# When it cannot install them (no apt-get, not root and no sudo, sudo that
# refuses or would need a password with no terminal to ask on, apt-get
# failing), it says in one line which packages are missing and how to install
# them, and fails.
tr_packages=(g++ cmake make pkg-config libstb-dev libutf8proc-dev libgtest-dev libbenchmark-dev
             nlohmann-json3-dev libcli11-dev zlib1g-dev libfreetype-dev clang libclang-rt-14-dev chromium
             fonts-dejavu-core fonts-dejavu-extra fonts-texgyre fonts-ipafont-gothic
             fonts-materialdesignicons-webfont fonts-font-awesome fonts-freefont-ttf fonts-noto-core
             fonts-noto-cjk fonts-liberation libharfbuzz-dev libfribidi-dev nodejs npm help2man dpkg-dev)

# Whether an installed package provides pkg (a nodejs build that bundles its
# own npm provides npm, and conflicts with Debian's).
# The list is read whole first: grep -q stops at the first match, which under
# pipefail would fail the pipe it ended early.
tr_provided() {
    local installed
    installed=$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null) || true
    grep -qE "^install ok installed\|(.*, )?$1( \(|,|\$)" <<<"$installed"
}

tr_install_deps() {
    local missing=() pkg
    for pkg in "${tr_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            tr_provided "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local how="install the missing packages as root with: apt-get install ${missing[*]}"
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "no apt-get here: install these Debian packages or their equivalents: ${missing[*]}" >&2
        return 1
    fi
    # Ask sudo first whether it will run at all, so that nothing claims to
    # install what cannot be installed. On a terminal it may ask for the
    # password; otherwise it must not ask (-n), since no one can answer.
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "not root and no sudo: $how" >&2
            return 1
        fi
        if [ -t 0 ]; then
            if ! sudo -v 2>/dev/null; then
                echo "sudo refused: $how" >&2
                return 1
            fi
            sudo=(sudo)
        else
            if ! sudo -n true 2>/dev/null; then
                echo "not root, and sudo needs a password or refuses (no terminal to ask on): $how" >&2
                return 1
            fi
            sudo=(sudo -n)
        fi
    fi
    echo "Installing: ${missing[*]}"
    if ! "${sudo[@]}" apt-get update -qq ||
       ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
             "${missing[@]}"; then
        echo "apt-get failed (see above): $how" >&2
        return 1
    fi
}
