-- The game's own tests: `vell test GAME` runs every function whose name starts with test.
local title = require 'game.title'

local T = {}

function T.testLineShowsTheText()
    assert(title.Line('hi') == '[game] hi')
end

-- A test may wait for frames (a download, a socket event): each yield is one frame.
function T.testTimeMovesOnBetweenFrames()
    local before = Engine.Time.time
    coroutine.yield()
    assert(Engine.Time.time > before, 'the clock did not move')
end

return T
