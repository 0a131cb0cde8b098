/*
 * Writes a bash installer to ~/.norvu/install.sh and opens a terminal that runs it. The script
 * text is embedded, and its release base and help address are put in as single-quoted bash words,
 * each of which the environment can override. Under set -e, the script installs the tool only when
 * the search path lacks it: it fetches the latest version, checks it against a version pattern,
 * looks up the detected platform's checksum in the release manifest, downloads and verifies the
 * binary, runs its install step and removes the downloads. It then signs in when the tool was just
 * installed or is not signed in.
 */
#include "claude/setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/commands.hpp"
#include "claude/locate.hpp"
#include "common/os_error.hpp"
#include "platform/fd.hpp"
#include "platform/terminal.hpp"

namespace norvu::setup {
namespace {

// The script; @RELEASE_BASE@ and @HELP_URL@ become single-quoted bash words.
constexpr std::string_view kScript = R"SCRIPT(#!/bin/bash
# Norvu Claude CLI Installation Script
# This script requires no user interaction (except for browser login), suitable for non-professional developers

set -e

RELEASE_BASE=@RELEASE_BASE@
HELP_URL=@HELP_URL@

GREEN='\033[0;32m'
YELLOW='\033[1;33m'
RED='\033[0;31m'
RESET='\033[0m'
RULE='=========================================='

log_info() { echo -e "${GREEN}[INFO]${RESET} $1"; }
log_warn() { echo -e "${YELLOW}[WARN]${RESET} $1"; }
log_error() { echo -e "${RED}[ERROR]${RESET} $1"; }

check_claude_installed() {
    if command -v claude >/dev/null 2>&1; then
        log_info "Found Claude CLI already installed"
        return 0
    fi
    log_warn "Claude CLI not found"
    return 1
}

# fetch URL: the body on standard output.
fetch() {
    if [ "$DOWNLOADER" = "curl" ]; then
        curl -fsSL "$1"
    else
        wget -q -O - "$1"
    fi
}

# fetch_to URL FILE, quietly.
fetch_to() {
    if [ "$DOWNLOADER" = "curl" ]; then
        curl -fsSL -o "$2" "$1"
    else
        wget -q -O "$2" "$1"
    fi
}

detect_platform() {
    local os arch
    case "$(uname -s)" in
        Darwin) os="darwin" ;;
        Linux) os="linux" ;;
        *) log_error "Unsupported operating system"; return 1 ;;
    esac
    local machine
    machine="$(uname -m)"
    case "$machine" in
        x86_64|amd64) arch="x64" ;;
        arm64|aarch64) arch="arm64" ;;
        *) log_error "Unsupported architecture: $machine"; return 1 ;;
    esac
    # An x64 process translated on an Arm Mac should still get the Arm build.
    if [ "$os" = "darwin" ] && [ "$arch" = "x64" ]; then
        if [ "$(sysctl -n sysctl.proc_translated 2>/dev/null)" = "1" ]; then
            arch="arm64"
        fi
    fi
    if [ "$os" = "linux" ]; then
        if [ -f /lib/libc.musl-x86_64.so.1 ] || [ -f /lib/libc.musl-aarch64.so.1 ] || ldd /bin/ls 2>&1 | grep -q musl; then
            PLATFORM="linux-${arch}-musl"
        else
            PLATFORM="linux-${arch}"
        fi
    else
        PLATFORM="${os}-${arch}"
    fi
}

# The checksum for $PLATFORM in a release manifest, or nothing.
manifest_checksum() {
    if command -v jq >/dev/null 2>&1; then
        jq -r --arg p "$PLATFORM" '.platforms[$p].checksum // empty' "$1" 2>/dev/null || true
        return 0
    fi
    local json pattern
    json="$(tr -d '\n\r\t' < "$1" | tr -s ' ')"
    pattern="\"${PLATFORM}\"[^}]*\"checksum\"[ ]*:[ ]*\"([0-9a-f]{64})\""
    if [[ $json =~ $pattern ]]; then
        echo "${BASH_REMATCH[1]}"
    fi
}

install_claude_cli() {
    log_info "Starting Claude CLI installation..."

    if command -v curl >/dev/null 2>&1; then
        DOWNLOADER="curl"
    elif command -v wget >/dev/null 2>&1; then
        DOWNLOADER="wget"
    else
        log_error "curl or wget is required but neither is installed"
        return 1
    fi

    local download_dir="$HOME/.claude/downloads"
    mkdir -p "$download_dir" || return 1

    log_info "Fetching latest version..."
    local version
    version="$(fetch "$RELEASE_BASE/latest" 2>/dev/null)" || version=""
    if [ -z "$version" ]; then
        log_error "Failed to fetch latest version"
        return 1
    fi
    # The version goes into paths and addresses: only a plain version will do.
    if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z]+(\.[0-9A-Za-z]+)*)?$ ]]; then
        log_error "The release server sent an invalid version"
        return 1
    fi
    log_info "Latest version: $version"

    detect_platform || return 1
    log_info "Detected platform: $PLATFORM"

    log_info "Downloading manifest..."
    local manifest="$download_dir/manifest.json"
    if ! fetch_to "$RELEASE_BASE/$version/manifest.json" "$manifest"; then
        log_error "Failed to download manifest"
        rm -f "$manifest"
        return 1
    fi
    local checksum
    checksum="$(manifest_checksum "$manifest")"
    if ! [[ $checksum =~ ^[0-9a-f]{64}$ ]]; then
        log_error "Platform $PLATFORM not found in manifest"
        rm -f "$manifest"
        return 1
    fi
    log_info "Checksum: $checksum"

    log_info "Downloading Claude binary..."
    local binary="$download_dir/claude-$version-$PLATFORM"
    local url="$RELEASE_BASE/$version/$PLATFORM/claude"
    local fetched=0
    if [ "$DOWNLOADER" = "curl" ]; then
        curl -fL --progress-bar -o "$binary" "$url" || fetched=1
    else
        wget --progress=bar:force -O "$binary" "$url" 2>&1 || fetched=1
    fi
    if [ "$fetched" -ne 0 ]; then
        log_error "Download failed"
        rm -f "$binary" "$manifest"
        return 1
    fi

    log_info "Verifying file integrity..."
    local actual
    if [ "$(uname -s)" = "Darwin" ]; then
        actual="$(shasum -a 256 "$binary" | cut -d' ' -f1)"
    else
        actual="$(sha256sum "$binary" | cut -d' ' -f1)"
    fi
    if [ "$actual" != "$checksum" ]; then
        log_error "Checksum verification failed"
        rm -f "$binary" "$manifest"
        return 1
    fi

    chmod +x "$binary"
    log_info "Setting up Claude..."
    if ! "$binary" install <<< "" 2>/dev/null; then
        log_error "Claude setup did not succeed"
        rm -f "$binary" "$manifest"
        return 1
    fi
    rm -f "$binary" "$manifest"

    # The tool installs itself into ~/.local/bin, which this shell may not search yet.
    if ! command -v claude >/dev/null 2>&1 && [ -x "$HOME/.local/bin/claude" ]; then
        export PATH="$HOME/.local/bin:$PATH"
    fi
    if ! command -v claude >/dev/null 2>&1; then
        log_error "Claude was set up but cannot be found"
        return 1
    fi

    log_info "Claude installation completed!"
    return 0
}

check_claude_authenticated() {
    if [ -d "$HOME/.claude" ] && claude --version >/dev/null 2>&1; then
        log_info "Claude CLI is installed"
        local status
        status="$(claude auth status 2>&1)" || true
        # "Not authenticated" holds "authenticated" too: rule it out first.
        if [[ $status != *[Nn]ot\ authenticated* ]] && [[ $status == *Authenticated* || $status == *authenticated* ]]; then
            log_info "Claude is authenticated"
            return 0
        fi
        log_warn "Claude is not authenticated"
        return 1
    fi
    log_warn "Claude CLI is not installed or not available"
    return 1
}

authenticate_claude() {
    log_info "Claude authentication required..."
    log_info "Browser will open to complete login"
    log_info "Please complete login in browser, then return to this window"
    sleep 2
    if claude auth login; then
        log_info "Claude authentication successful!"
        return 0
    fi
    log_error "Claude authentication failed"
    return 1
}

main() {
    log_info "$RULE"
    log_info "Norvu Claude CLI Installation Wizard"
    log_info "$RULE"
    log_info ""

    local just_installed=0
    if ! check_claude_installed; then
        log_info "About to install Claude CLI..."
        if ! install_claude_cli; then
            log_error "Claude installation failed. Please visit $HELP_URL for help"
            exit 1
        fi
        just_installed=1
    fi

    log_info ""
    if [ "$just_installed" -eq 1 ] || ! check_claude_authenticated; then
        log_info "Claude authentication required..."
        if ! authenticate_claude; then
            log_error "Claude authentication failed"
            exit 1
        fi
    fi

    log_info ""
    log_info "$RULE"
    log_info "✓ Claude is ready!"
    log_info "$RULE"
    log_info "You can now use Claude features in Norvu"
    log_info ""
    exit 0
}

main "$@"
)SCRIPT";

// Inside single quotes bash expands nothing; each quote in `s` becomes '\'' (close, escaped quote,
// reopen), so it's gives 'it'\''s' and an empty string gives ''.
std::string bash_word(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again: replacing "@X@" with "'@X@'" finishes after one pass.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// An unset or empty variable gives the fallback.
std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(fallback);
}

}  // namespace

// A set, non-empty environment value replaces the built-in base; it is quoted later, so it reaches
// the script as a single word.
std::string release_base() { return env_or("NORVU_CLAUDE_RELEASE_BASE", kDefaultReleaseBase); }
// Same rule for the help address, which the script prints only when installation fails.
std::string help_url() { return env_or("NORVU_CLAUDE_HELP_URL", kDefaultHelpUrl); }

// Because the base arrives quoted, the script's RELEASE_BASE= line assigns it verbatim; with base
// B, the script then fetches B/latest, B/<version>/manifest.json and
// B/<version>/<platform>/claude.
std::string install_script_text(std::string_view base, std::string_view help) {
  std::string text(kScript);
  replace_all(text, "@RELEASE_BASE@", bash_word(base));
  // In the script the checksum comes from jq when it is installed, otherwise from a regex over the
  // manifest with line breaks removed; anything other than 64 lower-case hex digits stops the
  // install, and the download must hash to that value.
  replace_all(text, "@HELP_URL@", bash_word(help));
  return text;
}

}  // namespace norvu::setup

namespace norvu_app_lib {

// The folder goes under get_home_dir(); with an empty home it is ".norvu" in the working
// directory. A folder that already exists is not an error.
Status run_claude_setup() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(get_home_dir()) / ".norvu";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return norvu::fail("Failed to create .norvu directory: " + norvu::os_error(ec.value()));

  const fs::path script = dir / "install.sh";
  const std::string text = norvu::setup::install_script_text(norvu::setup::release_base(), norvu::setup::help_url());
  // O_TRUNC replaces any earlier script; the 0666 mode is narrowed by the umask and then set to
  // 0755 below either way.
  norvu::platform::UniqueFd fd(norvu::platform::open_cloexec(script, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (!fd) return norvu::fail("Failed to write install.sh: " + norvu::last_os_error());
  if (Status written = norvu::platform::write_all(fd.get(), text); !written)
    return norvu::fail("Failed to write install.sh: " + written.error());
  // close is checked because on some file systems a write error is reported only when the file is
  // closed.
  if (!fd.close()) return norvu::fail("Failed to write install.sh: " + norvu::last_os_error());

  // 0755 lets the owner read, write and run the script and lets everyone else read and run it.
  if (::chmod(script.c_str(), 0755) != 0)
    return norvu::fail("Failed to set execute permission: " + norvu::last_os_error());

  // Absolute, since a terminal need not start in our working directory.
  const fs::path absolute = fs::absolute(script, ec);
  // When no absolute path can be made, the relative path is passed as it is.
  auto opened = norvu::platform::open_terminal_running_script(ec ? script : absolute);
  if (!opened) return norvu::fail("Failed to open terminal: " + opened.error());
  return norvu::Ok();
}

}  // namespace norvu_app_lib
