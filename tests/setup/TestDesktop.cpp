/*
 * Sets up, once for the whole test program, a fresh temporary folder and points the desktop at it
 * through DesktopRedirect; tests reach its path through TestDesktopFolder().
 */
#include "TestDesktop.h"

#include "SetupTestSupport.h"

#include <memory>

namespace {

CString g_folder;

class TestDesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_folder = std::make_unique<TempFolder>(L"desktop");
        g_folder = m_folder->Path();
        m_redirect = std::make_unique<DesktopRedirect>(g_folder);
    }
    void TearDown() override {
        // The redirect is undone before the folder it points at is deleted, the reverse of SetUp's
        // order.
        m_redirect.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<DesktopRedirect> m_redirect;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TestDesktopEnvironment);

}  // namespace

const CString& TestDesktopFolder() { return g_folder; }
