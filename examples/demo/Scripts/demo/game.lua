-- The demo's steps after the update: a bundle with its dependency, a sound, a drag and drop,
-- the game server, the SDK and the account server's flows, the statistics.
local M = {}

local sdk = GameHelper
local stats = Vell.UserStatisticMgr
local Tools = Vell.GameTools.Tools
local items  -- the items bundle

local function hex(colour) return Tools.GetColorByCode(colour) end

local function box(parent, name, x, y, w, h, colour)
    local c = UI.Container()
    c.name = name
    c:SetXY(x, y)
    c:SetSize(w, h)
    c.color = hex(colour)
    parent:AddChild(c)
    return c
end

-- Runs `each(frame)` once a frame from the next one on, until it returns true.
local function every_frame(each)
    local frame = 0
    table.insert(Frame.each, function()
        frame = frame + 1
        return each(frame)
    end)
end

function M.AddSteps(flow)
    -- The items bundle needs common: loading it loads both (common holds the updated greeting).
    flow.Add('bundle', function()
        local rm = Vell.ResourcesManager.Inst
        rm:OnInit()
        stats.Inst:LoadingBegin(2)
        rm:LoadABAsync('items', function(bundle)
            stats.Inst:LoadingEnd(2)
            if not bundle then return flow.Fail('bundle', 'items did not load') end
            items = bundle
            local common = rm:LoadAB('common')  -- already loaded as the dependency
            flow.Done('bundle', 'items with its dependency common: ' .. common:LoadAsset('greeting').text)
        end)
    end)

    -- The chime comes from the items bundle; the audio manager asks the script for each clip.
    flow.Add('sound', function()
        local am = Vell.AudioManager.Inst
        am:InitAudio()
        am.loadAuido = function(unit)
            unit.source.clip = items:LoadAsset(unit.url)
            unit.loadDone = true
            unit:Play()
        end
        am.playAudioEnd = function(unit)
            flow.Done('sound', ('%s played to its end (%.1f s)'):format(unit.url, unit.source.clip.length))
        end
        am:LoadSound('chime')
    end)

    -- A screen with the gem on a shelf and a slot: drag the gem onto the slot. In a window the
    -- mouse can do it; after a few seconds (at once when headless) a scripted finger does.
    flow.Add('drag', function()
        local root = UI.Root.inst
        root.color = hex('#1e2433')
        local shelf = box(root, 'Shelf', 120, 220, 160, 160, '#2b3245')
        local slot = box(root, 'Slot', 640, 220, 160, 160, '#3a4460')
        local well = box(slot, 'Well', 16, 16, 128, 128, '#141821')
        local gem = UI.Node()
        gem.name = 'Gem'
        gem.texture = items:LoadAsset('gem')
        gem:SetXY(32, 32)
        gem:SetSize(96, 96)
        gem.draggable = true
        shelf:AddChild(gem)

        local agent = UI.Node()
        gem:AddEventListener('onDragStart', function(ctx)
            ctx:PreventDefault()  -- the gem stays on the shelf; the agent follows the finger
            agent.texture = gem.texture
            UI.DragGObjManager.inst:StartDrag(gem, agent, { item = 'Gem' }, ctx.touchId)
        end)
        local dropped = false
        slot:AddEventListener('onDrop', function(ctx)
            if dropped then return end
            dropped = true
            local shown = UI.Node()
            shown.texture = ctx.initiator.texture
            shown:SetXY(16, 16)
            shown:SetSize(96, 96)
            shown.touchable = false
            well:AddChild(shown)
            flow.Done('drag', ctx.data.item .. ' dropped on the ' .. ctx.sender.name)
        end)

        local wait = Engine.Application.isHeadless and 0 or 5 * 60
        local input = UI.ScriptedInput()
        UI.Stage.inst:AddInput(input)
        local from = { gem:LocalToGlobal(48, 48) }
        local to = { slot:LocalToGlobal(80, 80) }
        -- Down, 30 frames of moves, up: the drag manager's agent travels with the finger.
        every_frame(function(frame)
            if dropped then return true end
            local step = frame - wait
            if step == 1 then
                input:Begin(1, from[1], from[2])
            elseif step > 1 and step <= 31 then
                local t = (step - 1) / 30
                input:Move(1, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t)
            elseif step == 35 then
                input:End(1, to[1], to[2])
                return true
            end
            return false
        end)
    end)

    -- The game server (sGameServer): one frame there and back through the echo server.
    flow.Add('network', function()
        local NetWork, NetWorkClient = Vell.NetWork, Vell.NetWorkClient
        local address = Vell.AppMgr.Inst:GetAppStringDefinition('sGameServer')
        local client = NetWorkClient.Builder()
        local answered = false
        client.eventCall = function(type, event, text)
            if type == 1 then
                NetWorkClient.Send(client, NetWork.PackHeadData('hello, server', 4))
            elseif not answered then
                flow.Fail('network', ('event %d,%d %s from %s'):format(type, event, text, address))
            end
        end
        client.receiveCall = function(frame)
            answered = true
            NetWorkClient.Close(client)
            NetWorkClient.Remove(client)
            flow.Done('network', ('%s echoed "%s" (%d bytes)'):format(address, NetWork.UnpackHeadData(frame, 4), #frame))
        end
        NetWorkClient.Connect(client, address)
    end)

    -- The SDK through the desktop plug-in (Resources/DesktopSdk.json): initialise, log in.
    flow.Add('login', function() sdk.InitPlatfrom('{}') end)
    function LuaReceiveSdkInitCall(json)
        sdk.sdkLogin('{"account":"player1"}')
    end
    function LuaReceiveSdkLoginCall(json)
        flow.Done('login', 'SDK ready (bundle version ' .. sdk.appBundleVersion .. '), logged in: ' .. json)
    end

    -- Pay: the order number from the account server (/order), the SDK pays, the account server
    -- confirms the charge (/google/charge).
    flow.Add('pay', function()
        sdk.sdkCheckPay([[{"productid":"gem.60","roleid":1001,"uid":"player1","productname":"60 Gems",
            "pricecode":4.99,"rolename":"Ada","rolelevel":12,"serverid":"s1","servername":"Server 1",
            "_timestamp":1767225600,"buynum":1,"coinnum":60,"productdesc":"a bag of gems","vipcode":"0"}]])
    end)
    function LuaPaySuccessCall(token) flow.Done('pay', 'bought gem.60, ' .. token) end
    function LuaPayFailCall(err) flow.Fail('pay', err) end

    -- A player's text checked by the account server (/st/checkText); meanwhile the advert is
    -- ordered (/adOrder) for the next step.
    flow.Add('check', function()
        sdk.requestPlayAd('{"adId":"daily-chest","uid":"player1"}')
        sdk.requestCheckText('{"toCheck":"good luck, traveller","uid":"player1"}')
    end)
    function LuaCheckTextCall(report) flow.Done('check', report) end

    -- The advert: watched to its end (code 100), settled on /adCallBack.
    flow.Add('advert', function() sdk.excFunction('{"fn":"showAd"}') end)
    function LuaReceiveAdCall(report)
        if report:find('"code":200') then flow.Done('advert', report) else flow.Fail('advert', report) end
    end

    -- Every step so far sent an event; the start report and the two loading phases went earlier.
    flow.Add('statistics', function()
        flow.Done('statistics', ('start report %s, loading phases 1 and 2, an event per step sent to %s')
            :format(stats.OnlyGame, Vell.AppMgr.Inst.AccountURL))
    end)
end

return M
