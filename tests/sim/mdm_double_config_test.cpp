// The device manager double parses its scenario once and again only when the
// file changes, and keeps its call log open while it has live objects: these
// show that a scenario rewritten while the double stays loaded is served to
// the next object, also when the rewrite keeps size and write time, that an
// unreadable one is reported on every use, and that the log can be read
// during a session and taken away after it.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mtp_route/wmdm_interfaces.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/rig/rig.h"
#include "tests/mtp_route/mdm_scenario.h"
#include "tests/soak/process_figures.h"
#include "tests/support/file_rewrite.h"

namespace {

using moska::IComponentAuthenticate;

using mdmtest::CallLog;
using mdmtest::Count;
using moskatest::WriteText;

class MdmDoubleConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        com_ = CoInitialize(nullptr);
        sim::InstallScenario(sim::ParseScenario("[mdm]\nversion = 10\nprotocols = 2\n"));
    }
    void TearDown() override
    {
        sim::RemoveScenario();
        if (SUCCEEDED(com_))
            CoUninitialize();
    }

    // A fresh manager object of the double, which stays loaded in between.
    static IComponentAuthenticate *Create()
    {
        IComponentAuthenticate *auth = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(moska::CLSID_MediaDevMgr, nullptr, CLSCTX_INPROC_SERVER,
                                         moska::IID_IComponentAuthenticate, reinterpret_cast<void **>(&auth)));
        return auth;
    }
    static std::vector<DWORD> Protocols()
    {
        std::vector<DWORD> out;
        IComponentAuthenticate *auth = Create();
        if (!auth)
            return out;
        DWORD *list = nullptr, count = 0;
        if (SUCCEEDED(auth->SACGetProtocols(&list, &count)) && list)
            out.assign(list, list + count);
        CoTaskMemFree(list);
        auth->Release();
        return out;
    }

    HRESULT com_ = E_FAIL;
};

TEST_F(MdmDoubleConfig, ScenarioRewrittenWhileLoadedIsServedToTheNextObject)
{
    EXPECT_EQ((std::vector<DWORD>{2}), Protocols());
    WriteText(sim::MdmDoubleScenarioPath(), "[mdm]\nprotocols = 1, 2\n");
    EXPECT_EQ((std::vector<DWORD>{1, 2}), Protocols());

    // The same size and, as within one tick of the file system's clock, the
    // same write time: only the content tells.
    ASSERT_TRUE(moskatest::RewriteKeepingWriteTime(sim::MdmDoubleScenarioPath(), "[mdm]\nprotocols = 1, 3\n"));
    EXPECT_EQ((std::vector<DWORD>{1, 3}), Protocols());
}

TEST_F(MdmDoubleConfig, UnreadableScenarioIsReportedOnEveryUse)
{
    WriteText(sim::MdmDoubleScenarioPath(), "[mdm]\nthis line is no setting\n");
    EXPECT_EQ((std::vector<DWORD>{2}), Protocols()) << "the defaults";
    int once = Count(CallLog(), "config unreadable");
    EXPECT_GT(once, 0);
    Protocols();
    EXPECT_EQ(2 * once, Count(CallLog(), "config unreadable"));
    DeleteFileA(sim::MdmDoubleScenarioPath().c_str());
    Protocols();
    EXPECT_EQ(3 * once, Count(CallLog(), "config unreadable")) << "no scenario at all";
}

TEST_F(MdmDoubleConfig, LogIsReadableDuringASessionAndCanGoAfterIt)
{
    DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
    IComponentAuthenticate *auth = Create();
    ASSERT_NE(nullptr, auth);
    DWORD *list = nullptr, count = 0;
    auth->SACGetProtocols(&list, &count);
    CoTaskMemFree(list);
    EXPECT_EQ("CreateInstance\nSACGetProtocols\n", CallLog()) << "written as it happens";
    auth->Release();
    EXPECT_EQ("CreateInstance\nSACGetProtocols\nmanager destroyed\n", CallLog());
    // The double is still loaded, but nothing of it lives: the log is nobody's.
    EXPECT_TRUE(DeleteFileA(sim::MdmDoubleCallLogPath().c_str())) << GetLastError();
    Protocols();
    EXPECT_EQ("CreateInstance\nSACGetProtocols\nmanager destroyed\n", CallLog());
}

}  // namespace

DWORD WINAPI CreateAndReleaseOnce(void *)
{
    const HRESULT com = CoInitialize(nullptr);
    IComponentAuthenticate *auth = nullptr;
    if (SUCCEEDED(CoCreateInstance(moska::CLSID_MediaDevMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   moska::IID_IComponentAuthenticate, reinterpret_cast<void **>(&auth))) &&
        auth) {
        DWORD *list = nullptr, count = 0;
        auth->SACGetProtocols(&list, &count);
        CoTaskMemFree(list);
        auth->Release();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

// A manager created and released on each of many fresh threads leaves no
// handle behind per thread: the soak's handle figures count the plug-in's.
TEST_F(MdmDoubleConfig, ObjectsMadeOnFreshThreadsLeaveNoHandlesBehind)
{
    auto oneThread = [] {
        HANDLE t = CreateThread(nullptr, 0, &CreateAndReleaseOnce, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, t);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 30000));
        CloseHandle(t);
    };
    // The first threads load what stays loaded (the double, COM's own).
    for (int i = 0; i < 5; ++i)
        oneThread();
    // Wine answers GetProcessHandleCount with 0: the system's handle table
    // is counted instead.
    const long before = soak::detail::CountOwnHandles();
    ASSERT_GE(before, 0);
    const int kThreads = 50;
    for (int i = 0; i < kThreads; ++i)
        oneThread();
    const long after = soak::detail::CountOwnHandles();
    EXPECT_LT(after, before + 5) << "handles after " << kThreads << " threads: " << before << " -> " << after;
}
