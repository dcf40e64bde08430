// CCmdTarget: the base of every window object; it carries the automation (dispatch) support
// through which a page's scripts reach the window.
#pragma once

#include "framework/automation/Dispatch.h"

#include <span>

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget();
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Gives the object its dispatch object, built over GetDispatchMap(). Call it once, usually
    // in the constructor.
    void EnableAutomation();
    // The dispatch object (null before EnableAutomation). With addRef the caller owns a new
    // reference; without it the pointer is borrowed from this object.
    IDispatch* GetIDispatch(BOOL addRef);
    // The methods that scripts can call; DISPIDs are positions from 1.
    virtual std::span<const DispatchEntry> GetDispatchMap() const { return {}; }

private:
    CDispatchObject* m_pDispatch = nullptr;
};
