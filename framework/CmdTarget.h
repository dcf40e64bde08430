// CCmdTarget: the base of every window object; it carries the automation (dispatch) support
// through which a page's scripts reach the window.
#pragma once

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
};
