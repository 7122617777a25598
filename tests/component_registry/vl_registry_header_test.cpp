/*
 * Runs a C function that uses the public header, expecting 1.
 */
#include <gtest/gtest.h>

extern "C" int VlRegistryHeaderCompilesAsC(void);

TEST(PublicHeader, UsableFromC)
{
    EXPECT_EQ(1, VlRegistryHeaderCompilesAsC());
}
