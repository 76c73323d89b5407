-- The game's entry module: the launch script's Launch() requires it. It greets, updates the game
-- from the content server (sHotUrl), loads the hello bundle once `vell bundle` built it, logs in
-- through the SDK and has the account server (sAccountUrl) check the player's name. Each step shows
-- its line on the screen (game/screen.lua).
local screen = require 'game.screen'
local app = Vell.AppMgr.Inst

screen.Greet(app:GetAppStringDefinition('sGreeting'))
screen.Status('update', 'checking ' .. app.HotURL)
screen.Status('bundle', 'after the update')
screen.Status('login', 'waiting for the SDK')
screen.Status('account', 'after the login')

-- The hello bundle's greeting replaces the Definition's, when the bundle is there: packaged
-- (vell bundle writes StreamingAssets/Res/) or downloaded by an update.
local function LoadHello()
    local _, path = app:ResPath('hello')
    local file = io.open(path, 'rb')
    if not file then
        screen.Status('bundle', 'not built yet (vell bundle)')
        return
    end
    file:close()
    local resources = Vell.ResourcesManager.Inst
    resources:OnInit()  -- reads the bundles' dependencies from the main bundle, Res/Android
    local text = resources:LoadAB('hello'):LoadAsset('greeting').text
    screen.Greet((text:gsub('%s+$', '')))
    screen.Status('bundle', 'hello, from ' .. path)
end

-- The update: the packaged copy against the local one (what earlier updates downloaded), then
-- against the content server. Files that differ are downloaded; from then on the game reads them.
local newer, fetched, failed = false, 0, 0
local hot = Vell.HotUpdateController.Builder()
hot.checkCall = function(code)
    if code == 2 then newer = true end            -- the server has a newer release
    if code == 5 then fetched = fetched + 1 end   -- a file arrived
    if code == -1 then failed = failed + 1 end    -- a download failed
end
hot.endCall = function()
    if not newer then
        screen.Status('update', 'no newer release at ' .. app.HotURL)
    elseif failed > 0 then
        screen.Status('update', ('%d files failed from %s'):format(failed, app.HotURL))
    else
        screen.Status('update', ('newer release from %s: %d files'):format(app.HotURL, fetched))
    end
    LoadHello()
end
hot:StartCheckInOut(function() hot:StartHotCheck() end)

-- The SDK: on the desktop, Resources/DesktopSdk.json answers for it.
function LuaReceiveSdkInitCall(json)
    GameHelper.sdkLogin('{"account":"player1"}')
end
function LuaReceiveSdkLoginCall(json)
    local player = json:match('"uid":"([^"]*)"') or '?'
    screen.Status('login', 'logged in as ' .. player)
    GameHelper.requestCheckText('{"toCheck":"' .. player .. '"}')
end
function LuaCheckTextCall(report)
    if report:find('"code":200', 1, true) then
        screen.Status('account', 'the player\'s name passed the text check at ' .. app.AccountURL)
    else
        screen.Status('account', 'no answer from ' .. app.AccountURL)
    end
end
GameHelper.InitPlatfrom('{}')
