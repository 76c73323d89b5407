-- A game's SDK paths on the desktop plug-in's answers (Resources/DesktopSdk.json):
-- initialise, log in, pay (one declined, one paid), exit. The SDK functions and the init
-- variables live in the launch unit, the global GameHelper; the results come back to the
-- Lua* functions below.
local sdk = GameHelper

local function say(...)
    print('[sdk] ' .. table.concat({...}, ' '))
end

function LuaReceiveSdkInitCall(json)
    say('init', json)
    say('IsInit', sdk.IsInit, 'appBundleVersion', sdk.appBundleVersion, 'kivChannelId', sdk.kivChannelId,
        'Channel', sdk.Channel, 'channel', sdk.this.channel)
    say('requestSdkLogin answered', sdk.requestSdkLogin('{}'))
    sdk.sdkLogin('{"account":"player1"}')
end

function LuaReceiveSdkLoginCall(json)
    say('login', json)
    sdk.sdkPay('{"orderid":"A1000","productid":"gem.declined"}')
end

-- The declined purchase is bought again, once: without an account server the charge
-- notification of the second one fails too, and that is reported here as well.
local boughtAgain = false
function LuaPayFailCall(err)
    say('pay failed', err)
    if boughtAgain then return end
    boughtAgain = true
    sdk.sdkPay('{"orderid":"A1001","productid":"gem.60"}')
    sdk.sdkPayFinish('{"orderid":"A1001"}')
end

function LuaPaySuccessCall(token)
    say('paid', token)
    sdk.sdkExit('{}')
end

function LuaReceiveSdkExitCall(json)
    say('exit', json)
end

sdk.InitPlatfrom('{}')
