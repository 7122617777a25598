#pragma once

// Writing the files a double reads, and rewriting one the way a change within
// one tick of the file system's clock does: the same size and the same write
// time, so that only the content tells the new text from the old.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/kernel_handle.h"

namespace moskatest {

inline void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Replaces the file's text by one of the same size and gives the file back
// the write time it had before.
inline ::testing::AssertionResult RewriteKeepingWriteTime(const std::string &path, const std::string &text)
{
    WIN32_FILE_ATTRIBUTE_DATA before{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &before))
        return ::testing::AssertionFailure() << "no attributes of " << path << ": error " << GetLastError();
    if (before.nFileSizeHigh != 0 || before.nFileSizeLow != text.size())
        return ::testing::AssertionFailure() << path << " holds " << before.nFileSizeLow << " bytes, the new text "
                                             << text.size();
    WriteText(path, text);
    moska::KernelHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return ::testing::AssertionFailure() << "cannot open " << path << ": error " << GetLastError();
    if (!SetFileTime(file.get(), nullptr, nullptr, &before.ftLastWriteTime))
        return ::testing::AssertionFailure() << "cannot set the write time of " << path << ": error "
                                             << GetLastError();
    return ::testing::AssertionSuccess();
}

}  // namespace moskatest
