-- Drives Neovim's built-in language client, set up by the init.lua snippet of docs/editors.md
-- (QV_SETUP), on one template file and writes what the editor got to QV_OUT: the syntax group
-- under the first field, the diagnostics, a hover, a completion list, a rename across two
-- files, a quick fix applied, completions that know what dot is and the preview split
-- following an edit.
local out = assert(io.open(os.getenv("QV_OUT"), "w"))
vim.cmd("syntax on")
dofile(os.getenv("QV_SETUP"))
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("QV_FILE")))
local buf = vim.api.nvim_get_current_buf()
out:write("filetype ", vim.bo[buf].filetype, "\n")
out:write("syntax ", vim.fn.synIDattr(vim.fn.synID(1, 9, 1), "name"), "\n")
vim.wait(5000, function() return vim.bo[buf].omnifunc ~= "" end, 50)
out:write("omnifunc ", vim.bo[buf].omnifunc, "\n")
out:write("K ", vim.fn.maparg("K", "n") ~= "" and "mapped" or "unmapped", "\n")

vim.wait(15000, function() return #vim.diagnostic.get(buf) > 0 end, 50)
for _, d in ipairs(vim.diagnostic.get(buf)) do
  local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code) or ""
  out:write(string.format("diagnostic %d:%d [%s] %s\n", d.lnum + 1, d.col + 1, code, (d.message:gsub("\n.*", ""))))
end

local uri = vim.uri_from_bufnr(buf)
local function request(method, line, character)
  local replies = vim.lsp.buf_request_sync(buf, method, { textDocument = { uri = uri }, position = { line = line, character = character } }, 10000)
  for _, reply in pairs(replies or {}) do
    if reply.result then return reply.result end
  end
end

local hover = request("textDocument/hover", 1, 4)
out:write("hover ", hover and hover.contents and hover.contents.value:gsub("\n", " ") or "none", "\n")
local completion = request("textDocument/completion", 2, 4)
local labels = {}
for _, item in ipairs(completion and (completion.items or completion) or {}) do table.insert(labels, item.label) end
table.sort(labels)
out:write("completion ", table.concat(labels, " "), "\n")

-- A rename of the template the last line invokes, defined in provider.tmpl: both files change.
local replies = vim.lsp.buf_request_sync(buf, "textDocument/rename",
  { textDocument = { uri = uri }, position = { line = 3, character = 13 }, newName = "aid" }, 10000)
for _, reply in pairs(replies or {}) do
  if reply.result then vim.lsp.util.apply_workspace_edit(reply.result, "utf-16") end
end
local provider = vim.fn.bufnr(os.getenv("QV_PROVIDER"))
out:write("renamed ", vim.api.nvim_buf_get_lines(buf, 3, 4, false)[1], " | ",
  provider >= 0 and vim.api.nvim_buf_get_lines(provider, 0, 1, false)[1] or "provider not edited", "\n")

-- The quick fix for the misspelled field, applied.
replies = vim.lsp.buf_request_sync(buf, "textDocument/codeAction", { textDocument = { uri = uri },
  range = { start = { line = 0, character = 9 }, ["end"] = { line = 0, character = 9 } }, context = { diagnostics = {} } }, 10000)
for _, reply in pairs(replies or {}) do
  for _, action in ipairs(reply.result or {}) do
    out:write("action ", action.title, "\n")
    if action.edit then vim.lsp.util.apply_workspace_edit(action.edit, "utf-16") end
  end
end
out:write("fixed ", vim.api.nvim_buf_get_lines(buf, 0, 1, false)[1], "\n")
-- The edit's diagnostics come once the edits pause: the misspelling's is gone.
local function misspelt()
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if d.message:find("TfNmae", 1, true) then return true end
  end
  return false
end
vim.wait(5000, function() return not misspelt() end, 50)
out:write("republished ", misspelt() and "stale" or "fresh", "\n")

-- Completion knows what dot is where, also on a last line typed so far that does not parse:
-- text inside with .BindingName and range .Fields (no record field), the record on $.
local function labelsOnNewLine(line)
  local last = vim.api.nvim_buf_line_count(buf)
  vim.api.nvim_buf_set_lines(buf, last, last, false, { line })
  local result = request("textDocument/completion", last, #line)
  vim.api.nvim_buf_set_lines(buf, last, last + 1, false, {})
  if not result then return "no reply" end
  local labels = {}
  for _, item in ipairs(result and (result.items or result) or {}) do table.insert(labels, item.label) end
  table.sort(labels)
  return #labels > 0 and table.concat(labels, " ") or "nothing"
end
out:write("in with: ", labelsOnNewLine("{{with .BindingName}}{{."), "\n")
out:write("in range: ", labelsOnNewLine("{{range .Fields}}{{."), "\n")
out:write("in range on $: ", labelsOnNewLine("{{range .Fields}}{{$."), "\n")

-- :QuilvaronPreview opens a scratch split with what the generator would write; an edit of the
-- template shows there once the server has rendered it again.
vim.cmd("QuilvaronPreview")
local function preview_line(pattern)
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    local b = vim.api.nvim_win_get_buf(win)
    if vim.api.nvim_buf_get_name(b):find("quilvaron%-preview$") then
      for _, line in ipairs(vim.api.nvim_buf_get_lines(b, 0, -1, false)) do
        if line:find(pattern) then return line end
      end
    end
  end
end
vim.wait(5000, function() return preview_line("^hello ") ~= nil end, 50)
out:write("preview split ", preview_line("^==> .*resource") or "none", " | ", preview_line("^hello ") or "none", "\n")
vim.api.nvim_buf_set_lines(buf, 0, 1, false, { "bye {{.TfName}}" })
vim.wait(5000, function() return preview_line("^bye ") ~= nil end, 50)
out:write("preview after edit ", preview_line("^bye ") or preview_line("^hello ") or "none", "\n")
out:close()
for _, client in pairs(vim.lsp.get_active_clients()) do client.stop() end
vim.cmd("qa!")
