# Sourced by the tests that run a headless Neovim: skips (77) without nvim, makes $work (removed
# on exit) and defines run_nvim LUA_FILE LOG, which runs Neovim with no user configuration,
# HOME and the XDG folders in $work, and the Lua file; the caller's environment passes through.
if ! command -v nvim >/dev/null 2>&1; then
  echo "SKIP: Neovim (nvim) not found; install the Debian package neovim to run this test"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_nvim() {
  HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work timeout 60 \
    nvim --headless -n -i NONE -u NONE --noplugin -c "luafile $1" </dev/null >"$2" 2>&1
}
