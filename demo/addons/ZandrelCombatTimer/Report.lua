-- 战斗计时的报告文字。
local Timer = ZandrelCombatTimer

local function Duration(seconds)
    if seconds < 60 then
        return string.format("%d 秒", seconds)
    end
    return string.format("%d 分 %02d 秒", math.floor(seconds / 60), seconds % 60)
end

function Timer.Report(fight)
    return "与" .. fight.opponent .. "的战斗用时 " .. Duration(fight.seconds)
end

function Timer.Best()
    local best
    for _, fight in ipairs(Timer.history) do
        if not best or fight.seconds < best.seconds then
            best = fight
        end
    end
    return best
end
