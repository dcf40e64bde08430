-- 战斗计时：进入战斗时开始计时，离开战斗时记下用时。
ZandrelCombatTimer = ZandrelCombatTimer or {}
local Timer = ZandrelCombatTimer

Timer.keep = 10          -- 保留最近几场战斗
Timer.history = Timer.history or {}

function Timer.Enter(now)
    Timer.startedAt = now
end

function Timer.Leave(now, opponent)
    if not Timer.startedAt then
        return nil
    end
    local fight = { seconds = now - Timer.startedAt, opponent = opponent or "未知对手" }
    Timer.startedAt = nil
    table.insert(Timer.history, 1, fight)
    while #Timer.history > Timer.keep do
        table.remove(Timer.history)
    end
    return fight
end
