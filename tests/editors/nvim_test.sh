#!/usr/bin/env bash
# Neovim, headless, set up by the init.lua snippet of docs/editors.md (with the Vim syntax
# file from editors/vim and the built quilvaron-lsp on PATH): a template with a misspelled
# record field gets its colours, the server's diagnostic, a hover, a completion list, a
# rename across two files, a quick fix applied, completions that know what dot is, and
# :QuilvaronPreview's split following an edit.
#   tests/editors/nvim_test.sh PATH/TO/quilvaron-lsp
# Exit 0 passed, 1 failed, 77 skipped (no Neovim: `apt-get install neovim`).
set -u
lsp=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/nvim_common.sh"
# The guide's snippet, pointed at this checkout's editor files.
awk '/^```lua$/ {on = 1; next} /^```$/ {on = 0} on' "$here/../../docs/editors.md" |
  sed "s|/usr/local/share/quilvaron/editors/vim|$here/../../editors/vim|" > "$work/setup.lua"
printf '%s\n' 'hello {{.TfNmae}}' '{{printf "%s" (lower .TfName)}}' '{{.T}}' '{{template "helper" .}}' > "$work/resource.tmpl"
printf '%s\n' '{{define "helper"}}{{.TfName}}{{end}}' > "$work/provider.tmpl"
# The rest of the folder the preview renders: the third template, a schema and a manifest.
printf '%s\n' 'test {{.TfID}}' > "$work/resource_test.tmpl"
mkdir -p "$work/schemas/net"
printf '%s\n' '{"id": "widget", "type": "object", "properties": {"name": {"type": "string"}}}' > "$work/schemas/net/widget.json"
printf '%s\n' '-i schemas/net/widget.json -d name' > "$work/objects.manifest"
PATH=$(cd "$(dirname "$lsp")" && pwd):$PATH QV_SETUP=$work/setup.lua QV_FILE=$work/resource.tmpl QV_PROVIDER=$work/provider.tmpl QV_OUT=$work/out \
  run_nvim "$here/nvim_client.lua" "$work/nvim.log"
status=$?
cat "$work/out" 2>/dev/null
failed=0
expect() {
  if ! grep -qF -- "$1" "$work/out" 2>/dev/null; then
    echo "missing: $1"
    failed=1
  fi
}
expect 'filetype quilvaron'
expect 'syntax quilvaronField'
expect 'omnifunc v:lua.vim.lsp.omnifunc'
expect 'K mapped'
expect 'diagnostic 1:9 [unknown-field] the record Config has no field TfNmae'
expect 'hover function `printf`'
expect 'completion BindingName BindingPkg BindingType BoundType Fields KeyFields KeyFieldsBound KwID Package StructName TfID TfName TfTitle'
expect 'renamed {{template "aid" .}} | {{define "aid"}}{{.TfName}}{{end}}'
expect 'action Change .TfNmae to .TfName'
expect 'fixed hello {{.TfName}}'
expect 'republished fresh'
expect 'preview split ==> quilvaron/resource_widget.go <== | hello widget'
expect 'preview after edit bye widget'
expect 'in with: nothing'
expect 'in range: nothing'
expect 'in range on $: BindingName BindingPkg BindingType BoundType Fields KeyFields KeyFieldsBound KwID Package StructName TfID TfName TfTitle'
if [ "$failed" != 0 ]; then
  echo "nvim exit status $status; its output:"
  cat "$work/nvim.log"
  exit 1
fi
echo "passed"
