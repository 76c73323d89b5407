-- A script component (Scene.json): its OnStart and OnUpdate run from the Pulse object's
-- lifecycle. It makes the panel that main.lua opens breathe.
local panel

function OnStart()
    panel = UI.Root.inst:GetChild('Panel')
    print('[game] Pulse started, frame ' .. Engine.Time.frameCount)
end

function OnUpdate()
    if not panel then return end
    local s = 1 + 0.05 * math.sin(Engine.Time.time * 3)
    panel:SetScale(s, s)
end
