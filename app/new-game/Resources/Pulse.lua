-- A script component (Scene.json): its OnUpdate runs every frame from the Pulse object's
-- lifecycle. It makes the node named Panel breathe, from the first frame that has one:
-- components start before main.lua runs, so the panel comes a few frames later.
function OnUpdate()
    local panel = UI.Root.inst:GetChild('Panel')
    if panel then
        local s = 1 + 0.03 * math.sin(Engine.Time.time * 3)
        panel:SetScale(s, s)
    end
end
