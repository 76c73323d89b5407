-- A module of the game: require 'game.title' finds StreamingAssets/Lua/game/title.lua.
local M = {}

function M.Line(text)
    return '[game] ' .. (text or '(no greeting)')
end

return M
