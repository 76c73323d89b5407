-- Loads the sfx bundle in the background (the common bundle comes with it as its dependency),
-- then plays its chime through the audio manager, and releases both bundles when it has ended.
local rm = Vell.ResourcesManager.Inst
local am = Vell.AudioManager.Inst
rm:OnInit()
am:InitAudio()

rm:LoadABAsync('sfx', function(sfx)
    if not sfx then
        print('[sound] the sfx bundle did not load')
        return
    end
    local common = rm:LoadAB('common')  -- already loaded: sfx needs it
    print('[sound] ' .. common:LoadAsset('greeting').text)

    -- Every sound's clip comes from the sfx bundle.
    am.loadAuido = function(unit)
        local clip = sfx:LoadAsset(unit.url)
        unit.source.clip = clip
        unit.loadDone = true
        print(('[sound] playing %s (%.1f s)'):format(clip.name, clip.length))
        unit:Play()
    end
    am.playAudioEnd = function(unit)
        print('[sound] ' .. unit.url .. ' ended')
        rm:UnloadAsync('common')
        rm:UnloadAsync('sfx')
    end
    am:LoadSound('chime')
end)
