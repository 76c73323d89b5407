-- The game's entry module: required by the launch script's Launch().
local greet = require 'game.greeter'

local app = Vell.AppMgr.Inst
print(greet.Line(app:GetAppStringDefinition('sGreeting')))
print('bundle version ' .. app.BundleCode .. ', platform ' .. Vell.AppMgr.Platform)
