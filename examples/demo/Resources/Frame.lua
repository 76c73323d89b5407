-- A script component (Scene.json) that lends its OnUpdate to the game's modules: every function
-- in Frame.each runs once a frame, until it returns true.
each = {}

function OnUpdate()
    for i = #each, 1, -1 do
        if each[i]() then table.remove(each, i) end
    end
end
