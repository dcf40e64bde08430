#include "framework/automation/CmdTarget.h"

CCmdTarget::~CCmdTarget() {
    if (m_pDispatch) {
        m_pDispatch->Detach();
        m_pDispatch->Release();
    }
}

void CCmdTarget::EnableAutomation() {
    if (!m_pDispatch) m_pDispatch = new CDispatchObject(this);
}

IDispatch* CCmdTarget::GetIDispatch(BOOL addRef) {
    if (m_pDispatch && addRef) m_pDispatch->AddRef();
    return m_pDispatch;
}
