-- The demo's steps, one after the other: each step starts when the one before has reported, and
-- prints one summary line "[demo] <step>: <what happened>". A step that does not report within
-- its time ends the run with exit code 1, so a missing server never leaves the demo hanging.
local M = {}

local steps, current, deadline, done = {}, nil, 0, 0
local kSeconds = 15

local function now() return Engine.Time.realtimeSinceStartup end

local function start_next()
    current = table.remove(steps, 1)
    if not current then
        print(('[demo] all %d steps done'):format(done))
        -- Reports are sent without waiting for their answers: give the last ones time to leave
        -- (and a window a moment to show the end).
        local quit_at = now() + (Engine.Application.isHeadless and 0.5 or 3)
        table.insert(Frame.each, function()
            if now() < quit_at then return false end
            Engine.Application.Quit(0)
            return true
        end)
        return
    end
    deadline = now() + kSeconds
    current.run()
end

function M.Add(name, run) table.insert(steps, { name = name, run = run }) end

-- The current step has done its work: its summary line, then the next step.
function M.Done(name, text)
    assert(current and current.name == name, 'step ' .. name .. ' reported out of turn')
    print(('[demo] %s: %s'):format(name, text))
    done = done + 1
    if M.onStepDone then M.onStepDone(done) end
    current = nil
    start_next()
end

function M.Fail(name, text)
    print(('[demo] %s: FAILED %s'):format(name, text))
    Engine.Application.Quit(1)
end

function M.Start()
    table.insert(Frame.each, function()
        if current and now() > deadline then
            M.Fail(current.name, ('no report after %d s'):format(kSeconds))
            return true
        end
        return false
    end)
    start_next()
end

return M
