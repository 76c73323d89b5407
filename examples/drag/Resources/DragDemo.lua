-- With the definition bDragDemo on, a scripted finger drags the Gem onto the middle slot and
-- then the Potion onto the last one (for screenshots and tests; the mouse does the same by hand).
local on = Vell.AppMgr.Inst:GetAppBoolDefinition('bDragDemo')
local input = UI.ScriptedInput()
local drags = { { 'Gem', 'Slot2' }, { 'Potion', 'Slot3' } }
local frame = 0
local from, to

local function centre(node)
    return node:LocalToGlobal(node.width / 2, node.height / 2)
end

function OnStart()
    if on then UI.Stage.inst:AddInput(input) end
end

-- Each drag takes 45 frames: down at 5, 30 frames of moves, up at 45.
function OnUpdate()
    if not on then return end
    frame = frame + 1
    local drag = drags[(frame - 1) // 45 + 1]
    if not drag then return end
    local step = (frame - 1) % 45 + 1
    local root = UI.Root.inst
    if step == 5 then
        from = { centre(root:GetChild('Shelf'):GetChild(drag[1])) }
        to = { centre(root:GetChild('Slots'):GetChild(drag[2])) }
        input:Begin(1, from[1], from[2])
    elseif step > 5 and step <= 35 then
        local t = (step - 5) / 30
        input:Move(1, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t)
    elseif step == 45 then
        input:End(1, to[1], to[2])
    end
end
