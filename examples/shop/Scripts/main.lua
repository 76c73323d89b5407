-- A shop on the account server: buy an item, watch a rewarded advert, check two texts.
-- Run it against the development account server (vell serve --account), which the definition
-- sAccountUrl names; the desktop plug-in plays the SDK (Resources/DesktopSdk.json): it pays
-- every order and shows the advert half a second after it is asked to.
-- Each step starts when the one before has reported, and every report is printed.
local sdk = GameHelper

local function say(...)
    print('[shop] ' .. table.concat({...}, ' '))
end

local steps = {}
local function next_step()
    local step = table.remove(steps, 1)
    if step then step() end
end

-- 1. Buy 60 gems: the shell asks /order for an order number, signs the payment request and
-- hands it to the SDK; the SDK's success goes to /google/charge.
table.insert(steps, function()
    sdk.sdkCheckPay([[{"productid":"gem.60","roleid":1001,"uid":"player1","productname":"60 Gems",
        "pricecode":4.99,"rolename":"勇者","rolelevel":12,"serverid":"s1","servername":"Server 1",
        "_timestamp":1767225600,"buynum":1,"coinnum":60,"productdesc":"a bag of gems","vipcode":"0"}]])
end)
function LuaPaySuccessCall(token)
    say('bought gem.60', token)
    next_step()
end
function LuaPayFailCall(err)
    say('pay failed', err)
    next_step()
end

-- 2. Order an advert (/adOrder keeps the order number on the host), then two text checks
-- while the order is answered.
table.insert(steps, function()
    sdk.requestPlayAd('{"adId":"daily-chest","uid":"player1"}')
    sdk.requestCheckText('{"toCheck":"你好，旅行者","uid":"player1"}')
end)
local checks = 0
function LuaCheckTextCall(report)
    checks = checks + 1
    say('check ' .. checks, report)
    next_step()
end
-- 3. The second check goes to the moderation service.
table.insert(steps, function()
    sdk.requestCheckText2('{"toCheck":"buy cheap-gold here","scene":"chat"}')
end)

-- 4. Show the advert; its result code 100 settles the order on /adCallBack. (A failed order
-- is reported before the advert is shown.)
local shown = false
table.insert(steps, function()
    shown = true
    sdk.excFunction('{"fn":"showAd"}')
end)
function LuaReceiveAdCall(report)
    say('advert', report)
    if shown then next_step() end
end

table.insert(steps, function()
    sdk.sdkExit('{}')
end)
function LuaReceiveSdkExitCall(json)
    say('done')
end

function LuaReceiveSdkInitCall(json)
    -- A usage event for the shop's opening: the statistics go to the same server.
    Vell.UserStatisticMgr.SkipEvent = false
    Vell.UserStatisticMgr.Inst:EventNotify(1)
    next_step()
end
sdk.InitPlatfrom('{}')
