-- The game's entry module: the launch script's Launch() requires it.
local title = require 'game.title'
local Tools = Vell.GameTools.Tools

print(title.Line(Vell.AppMgr.Inst:GetAppStringDefinition('sGreeting')))

-- The screen: a dark stage with one panel in the middle (vell run --window shows it).
local root = UI.Root.inst
root.color = Tools.GetColorByCode('#1e2433')
local panel = UI.Container()
panel.name = 'Panel'
panel:SetSize(320, 200)
panel:SetPivot(0.5, 0.5, true)
panel:SetXY(UI.Stage.inst.width / 2, UI.Stage.inst.height / 2)
panel.color = Tools.GetColorByCode('#3a4460')
root:AddChild(panel)

-- The SDK on the desktop answers from Resources/DesktopSdk.json.
function LuaReceiveSdkInitCall(json)
    print('[game] SDK ready')
    GameHelper.sdkLogin('{"account":"player1"}')
end
function LuaReceiveSdkLoginCall(json)
    print('[game] logged in: ' .. json)
end
GameHelper.InitPlatfrom('{}')
