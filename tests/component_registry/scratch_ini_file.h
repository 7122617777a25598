// An INI file in a folder of the test program's own under the temporary
// folder, removed again after each test.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace vltest {

class ScratchIniFile : public ::testing::Test {
protected:
    explicit ScratchIniFile(const char *folderPrefix = "moska_ini_") : prefix_(folderPrefix) {}
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        folder_ = std::string(temp) + prefix_ + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        file_ = folder_ + "\\settings.ini";
    }
    void TearDown() override
    {
        DeleteFileA(file_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    const char *file() const { return file_.c_str(); }
    const std::string &folder() const { return folder_; }

private:
    std::string prefix_, folder_, file_;
};

}  // namespace vltest
