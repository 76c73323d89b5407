-- The game's own tests: `vell test examples/hello` runs every function named test...
local greeter = require 'game.greeter'

local T = {}

function T.testLineGreetsWithTheText()
    assert(greeter.Line('hi') == '[hello] hi')
end

function T.testLineWithoutTextSaysSo()
    assert(greeter.Line(nil) == '[hello] (no greeting)')
end

-- A test may wait frames: here for the engine clock to move on.
function T.testTimeMovesOnBetweenFrames()
    local before = Engine.Time.time
    coroutine.yield()
    assert(Engine.Time.time > before, 'the clock did not move')
end

return T
