-- 任务笔记的界面文字。
ZandrelNotes = ZandrelNotes or {}

ZandrelNotes.L = {
    TITLE = "任务笔记",
    EMPTY = "这个任务还没有笔记",
    UNKNOWN_ZONE = "未知地区",
    SAVED = "笔记已保存",
    REMOVED = "笔记已删除",
}
