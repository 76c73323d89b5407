-- Talks to the game server named by the definition sGameServer: sends two frames once connected
-- and prints every frame and event that comes back.
local NetWork, NetWorkClient = Vell.NetWork, Vell.NetWorkClient

local address = Vell.AppMgr.Inst:GetAppStringDefinition('sGameServer')
local client = NetWorkClient.Builder()
local frames = 0

client.eventCall = function(type, event, text)
    print(('event %d,%d %s'):format(type, event, text))
    if type == 1 then
        NetWorkClient.Send(client, NetWork.PackHeadData('hello, server', 4))
        NetWorkClient.Send(client, NetWork.PackHeadData('a second frame', 4))
    end
end

client.receiveCall = function(frame)
    frames = frames + 1
    print(('frame %d (%d bytes): %s'):format(frames, #frame, NetWork.UnpackHeadData(frame, 4)))
    if frames == 2 then
        NetWorkClient.Close(client)
        NetWorkClient.Remove(client)
        print('closed')
    end
end

print('connecting to ' .. address)
NetWorkClient.Connect(client, address)
