-- The demo game: one run through every part of the shell. examples/demo/run.sh (what scripts/demo
-- runs) starts the content and account server and the echo game server on free loopback ports
-- and writes their addresses into the writable Definition before it runs the game.
--
-- First the update: the content server holds a newer release (one script, one bundle); once it
-- is downloaded, require and the bundle manager read those files from the writable folder.
local flow = require 'demo.flow'
local stats = Vell.UserStatisticMgr

-- Usage statistics start switched off; the demo reports its start, two loading phases and an
-- event for every step to the account server (sAccountUrl).
stats.SkipLoading, stats.SkipEvent, stats.SkipErrEvent, stats.SkipAppForce = false, false, false, false
stats.Inst:AppStartBegin()
flow.onStepDone = function(n) stats.Inst:EventNotify(n) end

flow.Add('update', function()
    stats.Inst:LoadingBegin(1)
    local downloaded, failed = 0, 0
    local hot = Vell.HotUpdateController.Builder()
    hot.checkCall = function(code, a, b, text)
        if code == 5 then downloaded = downloaded + 1 end
        if code == -1 then failed = failed + 1 end
    end
    hot.endCall = function()
        stats.Inst:LoadingEnd(1)
        if failed > 0 or downloaded == 0 then
            flow.Fail('update', ('%d files downloaded, %d failed from %s'):format(downloaded, failed,
                Vell.AppMgr.Inst.HotURL))
            return
        end
        local news = require 'demo.news'  -- read from the writable folder now
        flow.Done('update', ('%d files from %s; demo.news of release %d, %s')
            :format(downloaded, Vell.AppMgr.Inst.HotURL, news.release, news.text))
    end
    hot:StartCheckInOut(function() Vell.HotUpdateController.Builder():StartHotCheck() end)
end)

require('demo.game').AddSteps(flow)
flow.Start()
