-- The game's screen: a panel in the middle of a dark stage, with the greeting in large letters
-- and a line for each step of main.lua below it. The first `require 'game.screen'` builds it
-- (main.lua's, or a test's); later ones get the same table.
local Tools = Vell.GameTools.Tools
local M = {}

local root = UI.Root.inst
root.color = Tools.GetColorByCode('#1e2433')

M.panel = UI.Container()
M.panel.name = 'Panel'  -- Pulse.lua finds it by name
M.panel:SetSize(640, 340)
M.panel:SetPivot(0.5, 0.5, true)  -- placed and scaled about its centre
M.panel:SetXY(UI.Stage.inst.width / 2, UI.Stage.inst.height / 2)
M.panel.color = Tools.GetColorByCode('#3a4460')
root:AddChild(M.panel)

M.greeting = UI.TextField()
M.greeting:SetXY(20, 20)
M.greeting:SetSize(600, 120)
M.greeting.fontSize = 40
M.greeting.align, M.greeting.verticalAlign = 'center', 'middle'
M.greeting.wordWrap = true
M.panel:AddChild(M.greeting)

M.status = UI.TextField()
M.status:SetXY(30, 160)
M.status:SetSize(580, 160)
M.status.fontSize = 18
M.status.textColor = Tools.GetColorByCode('#c8d0e0')
M.status.wordWrap = true
M.panel:AddChild(M.status)

-- Shows the greeting (and prints it: a headless run shows it in the log).
function M.Greet(text)
    M.greeting.text = text
    print('[game] ' .. text)
end

local lines, order = {}, {}

-- Sets the status line of one step ('update', 'bundle', ...), in the order they first came.
function M.Status(step, text)
    if not lines[step] then table.insert(order, step) end
    lines[step] = step .. ': ' .. text
    local shown = {}
    for _, s in ipairs(order) do table.insert(shown, lines[s]) end
    M.status.text = table.concat(shown, '\n')
    print('[game] ' .. lines[step])
end

return M
