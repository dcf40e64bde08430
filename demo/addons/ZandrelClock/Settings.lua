-- 屏幕时钟的默认设置；玩家改过的值保存在 ZandrelClockSaved 里。
ZandrelClock = ZandrelClock or {}

ZandrelClock.defaults = {
    corner = "TOPRIGHT",   -- 显示位置：TOPLEFT、TOPRIGHT、BOTTOMLEFT、BOTTOMRIGHT
    showSeconds = false,   -- 是否显示秒
    showSession = true,    -- 是否显示本次在线时长
}

function ZandrelClock.Setting(name)
    local saved = ZandrelClockSaved or {}
    if saved[name] ~= nil then
        return saved[name]
    end
    return ZandrelClock.defaults[name]
end
