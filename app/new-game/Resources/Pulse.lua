-- A script component (Scene.json): OnStart and OnUpdate run from the Pulse object's lifecycle.
-- It makes the screen's panel breathe. OnStart comes before main.lua runs; the screen is a
-- module, so whichever asks first builds it.
local screen

function OnStart()
    screen = require 'game.screen'
end

function OnUpdate()
    local s = 1 + 0.03 * math.sin(Engine.Time.time * 3)
    screen.panel:SetScale(s, s)
end
