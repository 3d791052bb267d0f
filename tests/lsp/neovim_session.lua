-- A session of Neovim's built-in LSP client with tonerender --lsp: the score
-- in $SCORE opened, its diagnostics awaited, the quick fix under the cursor
-- applied, then the fix of all; what happened is written to $REPORT, a line
-- per step, and Neovim quits (status 1 if a step timed out).
local program, score, report = vim.env.PROGRAM, vim.env.SCORE, vim.env.REPORT
local lines = {}
local function say(text) table.insert(lines, text) end
local function finish(status)
  vim.fn.writefile(lines, report)
  vim.cmd((status == 0 and 'qall!') or 'cquit!')
end

local client_id = vim.lsp.start_client({ name = 'tonerender', cmd = { program, '--lsp' },
  root_dir = vim.fn.fnamemodify(score, ':h') })
vim.cmd('edit ' .. vim.fn.fnameescape(score))
local buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buffer, client_id)

local function diagnostics_after(changedtick)
  -- Diagnostics of the buffer's text as it is now: the server answers each
  -- change with the diagnostics of its version.
  local ok = vim.wait(10000, function()
    return vim.b[buffer].seen_tick == changedtick
  end, 20)
  if not ok then say('timed out waiting for diagnostics') finish(1) end
  local shown = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(shown, string.format('%d:%d-%d:%d %s %s', d.lnum, d.col, d.end_lnum, d.end_col,
      vim.diagnostic.severity[d.severity], d.code or ''))
  end
  table.sort(shown)
  for _, text in ipairs(shown) do say('diagnostic ' .. text) end
end

-- Mark each publish with the changedtick it belongs to.
local default_publish = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
  default_publish(err, result, ctx, config)
  vim.b[buffer].seen_tick = vim.api.nvim_buf_get_changedtick(buffer)
end

local function code_action(title_prefix, column)
  local client = vim.lsp.get_client_by_id(client_id)
  local params = { textDocument = { uri = vim.uri_from_bufnr(buffer) },
    range = { start = { line = 0, character = column }, ['end'] = { line = 0, character = column } },
    context = { diagnostics = {} } }
  local answers = vim.lsp.buf_request_sync(buffer, 'textDocument/codeAction', params, 10000) or {}
  for _, answer in pairs(answers) do
    for _, action in ipairs(answer.result or {}) do
      if action.title:sub(1, #title_prefix) == title_prefix then
        say('applied ' .. action.title)
        vim.lsp.util.apply_workspace_edit(action.edit, client.offset_encoding)
        return
      end
    end
  end
  say('no code action ' .. title_prefix)
  finish(1)
end

local ready = vim.wait(10000, function()
  local client = vim.lsp.get_client_by_id(client_id)
  return client ~= nil and client.initialized
end, 20)
if not ready then say('the server did not initialize') finish(1) end
say('opened ' .. vim.api.nvim_buf_get_lines(buffer, 0, 1, false)[1])
diagnostics_after(vim.api.nvim_buf_get_changedtick(buffer))

code_action('Write', 10)
say('buffer ' .. vim.api.nvim_buf_get_lines(buffer, 0, 1, false)[1])
diagnostics_after(vim.api.nvim_buf_get_changedtick(buffer))

code_action('Fix all', 0)
say('buffer ' .. vim.api.nvim_buf_get_lines(buffer, 0, 1, false)[1])
diagnostics_after(vim.api.nvim_buf_get_changedtick(buffer))
finish(0)
