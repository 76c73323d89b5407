-- A script component: its hooks run from the Spinner object's lifecycle.
local frames = 0

function OnStart()
    print('Spinner.OnStart: lamp is ' .. self.lamp.name .. ', my global is ' .. this.TheTableGlobalName)
end

function OnUpdate()
    frames = frames + 1
    if frames % 30 == 0 then
        print('Spinner.OnUpdate: frame ' .. frames)
    end
    if frames == 90 then
        this.bUpdateState = false
        print('Spinner: updates off')
    end
end
