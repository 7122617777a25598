// The guard really sits right after the last byte, for every size, so that
// the cases using it cannot pass vacuously.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/guard_page_buffer.h"

using moskatest::GuardPageBuffer;

namespace {

// Asks VirtualQuery for the page's protection instead of touching the address, so a test can
// examine the guard page without faulting. A failed query gives 0, which equals neither protection
// the tests expect.
DWORD ProtectionAt(const void *address)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(address, &info, sizeof info) != sizeof info)
        return 0;
    return info.Protect;
}

TEST(GuardPageBuffer, EndsExactlyAtAnInaccessiblePage)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // The sizes straddle page boundaries: with 4096-byte pages, page + 1 takes two data pages and
    // starts at offset 4095 of the first.
    for (size_t size : {size_t(0), size_t(1), size_t(33), page - 1, page, page + 1, 3 * page + 7}) {
        GuardPageBuffer buffer(size, 0x5A);
        ASSERT_TRUE(buffer.valid()) << size;
        EXPECT_EQ(size, buffer.size());
        EXPECT_EQ(static_cast<DWORD>(PAGE_NOACCESS), ProtectionAt(buffer.bytes() + size)) << size;
        // With size 0, bytes() is the guard page itself, so reading it would fault.
        if (size) {
            EXPECT_EQ(static_cast<DWORD>(PAGE_READWRITE), ProtectionAt(buffer.bytes())) << size;
            EXPECT_EQ(static_cast<DWORD>(PAGE_READWRITE), ProtectionAt(buffer.bytes() + size - 1)) << size;
            EXPECT_EQ(0x5A, buffer.bytes()[0]);
            EXPECT_EQ(0x5A, buffer.bytes()[size - 1]);
        }
    }
}

TEST(GuardPageBuffer, HoldsACopyOfTheBytesItIsGiven)
{
    const char text[] = "\\\\?\\usb#vid_0f3a";
    // sizeof counts the terminating null, which stops EXPECT_STREQ before the guard.
    GuardPageBuffer buffer(text, sizeof text);
    ASSERT_TRUE(buffer.valid());
    EXPECT_STREQ(text, buffer.text());
    EXPECT_EQ(static_cast<DWORD>(PAGE_NOACCESS), ProtectionAt(buffer.text() + sizeof text));
}

}  // namespace
