-- A shelf of items and three slots: drag an item with the mouse (or a finger) onto a slot.
local Tools = Vell.GameTools.Tools
local root = UI.Root.inst
local drag = UI.DragGObjManager.inst

Vell.ToolBar.RunToolBar()
root.color = Tools.GetColorByCode('#1e2433')

local function box(parent, name, x, y, w, h, colour)
    local c = UI.Container()
    c.name = name
    c:SetXY(x, y)
    c:SetSize(w, h)
    if colour then c.color = Tools.GetColorByCode(colour) end
    parent:AddChild(c)
    return c
end

-- One agent serves every drag: it shows the item being dragged.
local agent = UI.Node()

local shelf = box(root, 'Shelf', 80, 120, 160, 400, '#2b3245')
for i, item in ipairs({ 'Gem', 'Potion', 'Leaf' }) do
    local icon = UI.Node()
    icon.name = item
    icon.texture = Tools.ResourcesLoadTexture(item)
    icon:SetXY(32, 24 + (i - 1) * 128)
    icon:SetSize(96, 96)
    icon.draggable = true
    icon:AddEventListener('onDragStart', function(ctx)
        -- The icon stays on the shelf; the agent follows the finger instead.
        ctx:PreventDefault()
        agent.texture = icon.texture
        drag:StartDrag(icon, agent, { item = item }, ctx.touchId)
    end)
    shelf:AddChild(icon)
end

local slots = box(root, 'Slots', 440, 200, 440, 240, nil)
for i = 1, 3 do
    local slot = box(slots, 'Slot' .. i, (i - 1) * 156, 56, 128, 128, '#3a4460')
    -- The inner well is what the finger is over; the drop bubbles up to the slot.
    local well = box(slot, 'Well', 8, 8, 112, 112, '#141821')
    slot:AddEventListener('onDrop', function(ctx)
        local shown = well:GetChild('Item') or UI.Node()
        shown.name = 'Item'
        shown.texture = ctx.initiator.texture
        shown:SetXY(8, 8)
        shown:SetSize(96, 96)
        shown.touchable = false
        well:AddChild(shown)
        print('onDrop: ' .. ctx.data.item .. ' -> ' .. ctx.sender.name)
    end)
end
