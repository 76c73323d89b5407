-- The game's own tests: `vell test GAME` runs every function whose name starts with test, in
-- the real shell (without main.lua), each in a coroutine: a yield waits one frame.
local screen = require 'game.screen'

local T = {}

function T.testTheGreetingShowsAsText()
    screen.Greet('Hello from the tests')
    assert(screen.greeting.text == 'Hello from the tests')
    -- Laid out by the font even without a window: one line, inside the panel.
    assert(screen.greeting.numLines == 1, screen.greeting.numLines)
    assert(screen.greeting.textWidth > 0 and screen.greeting.textWidth <= screen.greeting.width)
end

function T.testStatusLinesKeepTheirPlace()
    screen.Status('first', 'one')
    screen.Status('second', 'two')
    screen.Status('first', 'three')
    assert(screen.status.text:find('first: three\nsecond: two', 1, true), screen.status.text)
end

-- Pulse.lua, the scene's script component, makes the panel breathe.
function T.testThePanelPulses()
    local before = screen.panel.scaleX
    for _ = 1, 10 do coroutine.yield() end
    assert(screen.panel.scaleX ~= before, 'the panel did not move')
end

return T
