-- 任务笔记：每个任务一条备忘，保存在 ZandrelNotesSaved 里，按地区列出。
local Notes = ZandrelNotes
local L = Notes.L

ZandrelNotesSaved = ZandrelNotesSaved or {}

function Notes.Set(questId, zone, text)
    if text == nil or text == "" then
        ZandrelNotesSaved[questId] = nil
        return L.REMOVED
    end
    ZandrelNotesSaved[questId] = { zone = zone or L.UNKNOWN_ZONE, text = text }
    return L.SAVED
end

function Notes.Get(questId)
    local note = ZandrelNotesSaved[questId]
    return note and note.text or L.EMPTY
end

-- 地区名 -> 该地区的笔记列表（按任务编号排序）。
function Notes.ByZone()
    local zones = {}
    for questId, note in pairs(ZandrelNotesSaved) do
        zones[note.zone] = zones[note.zone] or {}
        table.insert(zones[note.zone], { id = questId, text = note.text })
    end
    for _, list in pairs(zones) do
        table.sort(list, function(a, b) return a.id < b.id end)
    end
    return zones
end
