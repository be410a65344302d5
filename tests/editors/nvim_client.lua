-- Drives Neovim's built-in language client against quilvaron-lsp on one template file and
-- writes what the editor got (diagnostics, a hover, a completion list) to QV_OUT.
local out = assert(io.open(os.getenv("QV_OUT"), "w"))
local file = os.getenv("QV_FILE")
vim.cmd("edit " .. vim.fn.fnameescape(file))
local buf = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({ name = "quilvaron", cmd = { os.getenv("QV_LSP") }, root_dir = vim.fn.fnamemodify(file, ":h") })
vim.lsp.buf_attach_client(buf, client)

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
out:close()
vim.lsp.stop_client(client)
vim.cmd("qa!")
