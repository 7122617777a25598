#pragma once

// What the media service manager double recorded: one "<command> <device
// number>" line per command, kept in VLPmsMan.log beside the double.

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace moska_test {

inline std::string SystemFolder()
{
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof dir);
    return dir;
}

inline std::string PmsManLogPath(const std::string &folder = SystemFolder())
{
    return folder + "\\VLPmsMan.log";
}

inline void ClearPmsManLog(const std::string &folder = SystemFolder())
{
    DeleteFileA(PmsManLogPath(folder).c_str());
}

inline std::vector<std::string> PmsManLog(const std::string &folder = SystemFolder())
{
    std::vector<std::string> lines;
    std::ifstream in(PmsManLogPath(folder));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

}  // namespace moska_test
