// MOSKA.pid exports the device access library under undecorated names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device_access/pdc.h"
#include "tests/support/import_patch.h"

extern "C" int c_host_swap_first(void);
extern "C" int c_host_count_entries(void);

namespace {

TEST(CHost, HeaderAndLinkageWorkFromC)
{
    EXPECT_EQ(2, c_host_swap_first());
    EXPECT_EQ(3, c_host_count_entries());
}

const char *const kExports[] = {
    "pdc_open", "pdc_close", "pdc_lock", "pdc_unlock", "pdc_set_timeout", "pdc_reset", "pdc_send", "pdc_receive",
    "pdc_probe", "pdc_set_param", "pdc_get_param", "pdc_get_handle", "pdc_version", "pdc_mutex_name",
    "pdc_status_has_payload", "pdc_cmd_0000", "pdc_cmd_0002", "pdc_cmd_0100", "pdc_cmd_0102", "pdc_cmd_0200",
    "pdc_cmd_0300", "pdc_cmd_0400", "pdc_cmd_0500", "pdc_cmd_0600", "pdc_cmd_0700", "pdc_cmd_0800", "pdc_cmd_0900",
    "pdc_cmd_0A00", "pdc_cmd_0B00", "pdc_cmd_0C00", "pdc_cmd_0D00", "pdc_cmd_0E00", "pdc_cmd_0F00", "pdc_cmd_1000",
    "pdc_list_length", "pdc_lists_length", "pdc_list_build", "pdc_list_build_u16", "pdc_tlist_build",
    "pdc_tlist_parse", "pdc_list_next", "pdc_tlist_find", "pdc_swap16"};

TEST(Exports, EveryPdcFunctionByItsPlainName)
{
    HMODULE module = LoadLibraryA("MOSKA.pid");
    ASSERT_NE(nullptr, module) << GetLastError();
    for (const char *name : kExports)
        EXPECT_NE(nullptr, reinterpret_cast<void *>(GetProcAddress(module, name))) << name;
    using Version = const char *(__stdcall *)();
    auto version = reinterpret_cast<Version>(reinterpret_cast<void *>(GetProcAddress(module, "pdc_version")));
    ASSERT_NE(nullptr, version);
    EXPECT_NE(nullptr, std::strstr(version(), " 16424 HW"));
    // The call through the export table gets the stdcall stack right.
    using Swap = void(__stdcall *)(void *, uint32_t);
    auto swap = reinterpret_cast<Swap>(reinterpret_cast<void *>(GetProcAddress(module, "pdc_swap16")));
    uint8_t b[2] = {1, 2};
    swap(b, 2);
    EXPECT_EQ(2, b[0]);
    FreeLibrary(module);
}

// A host written to the walkers' published form: five and six arguments, the
// next entry's address as the result and a signed received length.
TEST(Exports, WalkersTakeTheirArgumentsAndGiveTheNextEntry)
{
    HMODULE module = LoadLibraryA("MOSKA.pid");
    ASSERT_NE(nullptr, module) << GetLastError();
    using Next = const void *(__stdcall *)(void *, uint32_t, int32_t *, const void *, uint32_t);
    using Find = const void *(__stdcall *)(uint16_t, void *, uint32_t, int32_t *, const void *, uint32_t);
    auto next = reinterpret_cast<Next>(reinterpret_cast<void *>(GetProcAddress(module, "pdc_list_next")));
    auto find = reinterpret_cast<Find>(reinterpret_cast<void *>(GetProcAddress(module, "pdc_tlist_find")));
    ASSERT_TRUE(next && find);
    // Tagged entries (tag 1 "x", tag 2 "yz") framed like any entry list.
    const uint8_t list[] = {0, 3, 1, 0, 'x', 0, 0, 4, 2, 0, 'y', 'z', 0, 0};
    uint8_t out[8];
    int32_t received = 99;
    EXPECT_EQ(list + 6, next(out, sizeof out, &received, list, sizeof list));
    EXPECT_EQ(3, received);
    EXPECT_EQ(nullptr, next(out, sizeof out, &received, list + 12, 2));
    EXPECT_EQ(0, received);
    EXPECT_EQ(nullptr, next(out, 2, &received, list, sizeof list));
    EXPECT_EQ(-1, received);
    EXPECT_EQ(list + 12, find(2, out, sizeof out, &received, list, sizeof list));
    EXPECT_EQ(2, received);
    EXPECT_EQ(nullptr, find(2, out, 1, &received, list, sizeof list));
    EXPECT_EQ(-1, received);
    FreeLibrary(module);
}

// MOSKA.pid's heap refuses the given number of allocations; no exception of
// the library's may reach a host through its C exports when it does.
using MallocFunction = void *(__cdecl *)(size_t);
MallocFunction g_realMalloc;
int g_refusals;
int g_asked;

void *__cdecl RefuseAllocation(size_t size)
{
    ++g_asked;
    if (g_refusals > 0) {
        --g_refusals;
        return nullptr;
    }
    return g_realMalloc(size);
}

template <class Function>
Function Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

TEST(ExportsOutOfMemory, OpenGivesSystemErrorAndLeavesNothingOpen)
{
    HMODULE module = LoadLibraryA("MOSKA.pid");
    ASSERT_NE(nullptr, module) << GetLastError();
    using Open = int(__stdcall *)(pdc_channel *, const char *);
    auto open = Export<Open>(module, "pdc_open");
    ASSERT_NE(nullptr, open);
    // Long enough that the mutex name cannot live inside the string object.
    const char *path = "\\\\.\\MoskaExportsTestHasNoSuchPlayer";
    std::unique_ptr<pdc_channel> ch(new pdc_channel());
    {
        moskatest::ImportPatch patch(module, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseAllocation));
        ASSERT_TRUE(patch.active());
        g_realMalloc = patch.original<MallocFunction>();
        g_refusals = 1;
        SetLastError(0);
        EXPECT_EQ(PDC_SYSTEM_ERROR, open(ch.get(), path));
        EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
        EXPECT_EQ(0, g_refusals) << "the open did not allocate";
        g_refusals = 0;
    }
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch->mutex);
    EXPECT_EQ(INVALID_HANDLE_VALUE, ch->write_handle);
    // With memory back the same open gets as far as the missing device.
    EXPECT_EQ(PDC_SYSTEM_ERROR, open(ch.get(), path));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    FreeLibrary(module);
}

// The text is made on the first call of a freshly loaded module, so the call
// runs in a process of its own (the module stays loaded in this one). The
// child's own exit code and message say it got the text without a byte of
// heap (a crashed child under Wine can end with code 0).
const int kVersionSeen = 77;
void CallVersionWithoutMemory()
{
    HMODULE module = LoadLibraryA("MOSKA.pid");
    if (!module)
        std::exit(2);
    using Version = const char *(__stdcall *)();
    auto version = Export<Version>(module, "pdc_version");
    if (!version)
        std::exit(3);
    const char *text = nullptr;
    {
        moskatest::ImportPatch patch(module, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseAllocation));
        if (!patch.active())
            std::exit(4);
        g_realMalloc = patch.original<MallocFunction>();
        g_refusals = 1 << 30;  // no memory at all
        g_asked = 0;
        text = version();
        g_refusals = 0;
    }
    if (g_asked != 0) {
        std::fprintf(stderr, "the text asked the heap %d times\n", g_asked);
        std::exit(5);
    }
    if (!text || !std::strstr(text, " 16424 HW")) {
        std::fprintf(stderr, "text: %s\n", text ? text : "(null)");
        std::exit(6);
    }
    std::fprintf(stderr, "version without heap: %s\n", text);
    std::exit(kVersionSeen);
}

TEST(ExportsOutOfMemoryDeathTest, VersionNeedsNoMemory)
{
    EXPECT_EXIT(CallVersionWithoutMemory(), ::testing::ExitedWithCode(kVersionSeen), "version without heap: .* HW");
}

}  // namespace
