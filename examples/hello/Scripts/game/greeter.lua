-- A module in a subfolder, required with a dotted name.
local M = {}

function M.Line(text)
    return '[hello] ' .. (text or '(no greeting)')
end

return M
