-- With the definition bDragDemo on, a scripted finger drags the Potion onto the middle slot
-- (for screenshots and tests; the mouse does the same by hand).
local on = Vell.AppMgr.Inst:GetAppBoolDefinition('bDragDemo')
local input = UI.ScriptedInput()
local frame = 0
local from, to

local function centre(node)
    return node:LocalToGlobal(node.width / 2, node.height / 2)
end

function OnStart()
    if on then UI.Stage.inst:AddInput(input) end
end

function OnUpdate()
    if not on then return end
    frame = frame + 1
    local root = UI.Root.inst
    if frame == 5 then
        from = { centre(root:GetChild('Shelf'):GetChild('Potion')) }
        to = { centre(root:GetChild('Slots'):GetChild('Slot2')) }
        input:Begin(1, from[1], from[2])
    elseif frame > 5 and frame <= 35 then
        local t = (frame - 5) / 30
        input:Move(1, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t)
    elseif frame == 45 then
        input:End(1, to[1], to[2])
    end
end
