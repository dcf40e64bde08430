-- 屏幕时钟：把当前时间和在线时长排成一行文字，由界面每秒刷新一次。
local Clock = ZandrelClock

Clock.sessionStart = Clock.sessionStart or os.time()

local function TwoDigits(n)
    return string.format("%02d", n)
end

function Clock.SessionText(now)
    local elapsed = math.max(0, now - Clock.sessionStart)
    local hours = math.floor(elapsed / 3600)
    local minutes = math.floor(elapsed / 60) % 60
    return "在线 " .. hours .. ":" .. TwoDigits(minutes)
end

function Clock.Text(now)
    now = now or os.time()
    local format = Clock.Setting("showSeconds") and "%H:%M:%S" or "%H:%M"
    local text = os.date(format, now)
    if Clock.Setting("showSession") then
        text = text .. "  " .. Clock.SessionText(now)
    end
    return text
end
