#!/usr/bin/env bash
# The Vim syntax file (editors/vim), read by a headless Neovim: the syntax groups at chosen
# places of a template (comments, with and without a trim marker, a "}}" inside a string, a
# negative number, the plain text after an action), each written as the stack of groups there.
#   tests/editors/vim_syntax_test.sh
# Exit 0 passed, 1 failed, 77 skipped (no Neovim: `apt-get install neovim`).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/nvim_common.sh"
printf '%s\n' '{{/* a comment */}} text' '{{- /* trimmed comment */ -}}' '{{printf "%s}}x" .Name}} after' \
  '{{if lt .N -3}}{{end}}' '{{`}}` | print}}' > "$work/x.qvt"
# Each place: line column, then the groups expected there, innermost last ("-" for none).
cat > "$work/expected" <<'PLACES'
1 6 quilvaronComment
1 21 -
2 8 quilvaronComment
3 13 quilvaronAction>quilvaronString
3 19 quilvaronAction>quilvaronField
3 26 -
4 12 quilvaronAction>quilvaronNumber
4 13 quilvaronAction>quilvaronNumber
5 4 quilvaronAction>quilvaronRawString
5 10 quilvaronAction>quilvaronBuiltin
PLACES
cat > "$work/probe.lua" <<'LUA'
vim.opt.runtimepath:append(os.getenv("QV_VIM"))
vim.cmd("filetype on")
vim.cmd("syntax on")
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("QV_FILE")))
local out = assert(io.open(os.getenv("QV_OUT"), "w"))
out:write("filetype ", vim.bo.filetype, "\n")
for line in io.lines(os.getenv("QV_PLACES")) do
  local l, c = line:match("^(%d+) (%d+)")
  local names = {}
  for _, id in ipairs(vim.fn.synstack(tonumber(l), tonumber(c))) do table.insert(names, vim.fn.synIDattr(id, "name")) end
  out:write(l, " ", c, " ", #names > 0 and table.concat(names, ">") or "-", "\n")
end
out:close()
vim.cmd("qa!")
LUA
QV_VIM=$here/../../editors/vim QV_FILE=$work/x.qvt QV_PLACES=$work/expected QV_OUT=$work/out \
  run_nvim "$work/probe.lua" "$work/nvim.log"
if ! diff <(printf 'filetype quilvaron\n'; cat "$work/expected") "$work/out"; then
  echo "the syntax groups differ (expected < > got); Neovim's output:"
  cat "$work/nvim.log"
  exit 1
fi
echo "passed"
