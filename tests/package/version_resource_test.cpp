// The version resource of every binary the package ships carries the one
// version of the project, as Explorer's properties, installers and the
// reference host read it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FileVersion {
    bool read = false;
    DWORD fileMs = 0, fileLs = 0, productMs = 0, productLs = 0;
    std::string fileText, productText;
};

std::string Text(const std::vector<BYTE> &block, const char *name)
{
    char *value = nullptr;
    UINT size = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &size) || !value)
        return "(none)";
    return value;
}

FileVersion Read(const std::string &path)
{
    FileVersion version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &fixedSize) ||
        fixedSize < sizeof *fixed)
        return version;
    version.read = true;
    version.fileMs = fixed->dwFileVersionMS;
    version.fileLs = fixed->dwFileVersionLS;
    version.productMs = fixed->dwProductVersionMS;
    version.productLs = fixed->dwProductVersionLS;
    version.fileText = Text(block, "FileVersion");
    version.productText = Text(block, "ProductVersion");
    return version;
}

TEST(VersionResource, EveryShippedBinaryCarriesTheProjectVersion)
{
    const DWORD ms = MAKELONG(MOSKA_PROJECT_MINOR, MOSKA_PROJECT_MAJOR);
    const DWORD ls = MAKELONG(0, MOSKA_PROJECT_PATCH);
    const std::string text = MOSKA_PROJECT_VERSION ".0";
    for (const char *binary : {"bin\\MOSKA.pid", "bin\\moska_host.exe"}) {
        SCOPED_TRACE(binary);
        const FileVersion version = Read(std::string("Z:") + MOSKA_PACKAGE_DIR + "\\" + binary);
        ASSERT_TRUE(version.read) << "no version resource";
        EXPECT_EQ(ms, version.fileMs);
        EXPECT_EQ(ls, version.fileLs);
        EXPECT_EQ(ms, version.productMs);
        EXPECT_EQ(ls, version.productLs);
        EXPECT_EQ(text, version.fileText);
        EXPECT_EQ(text, version.productText);
    }
}

}  // namespace
