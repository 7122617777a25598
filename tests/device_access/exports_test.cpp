// MOSKA.pid exports the device access library under undecorated names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "device_access/pdc.h"

extern "C" int c_host_swap_first(void);

namespace {

TEST(CHost, HeaderAndLinkageWorkFromC) { EXPECT_EQ(2, c_host_swap_first()); }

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

}  // namespace
