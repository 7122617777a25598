// Copies of the test component libraries under per-process names, so that
// parallel test programs never share a loaded file, removed afterwards.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace vltest {

inline std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\'));
}

// The doubles' folder beside the programs' folder (build/sim beside build/bin).
inline std::string SimFile(const char *name)
{
    return ExeFolder() + "\\..\\sim\\" + name;
}

inline std::string Pid() { return std::to_string(GetCurrentProcessId()); }

class LibraryFiles {
public:
    ~LibraryFiles()
    {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
            if (!DeleteFileA(it->c_str()))
                RemoveDirectoryA(it->c_str());
        }
    }
    // Copies the double `simName` to folder\name and returns the full path.
    std::string Place(const char *simName, const std::string &folder, const std::string &name)
    {
        std::string target = folder + "\\" + name;
        if (!CopyFileA(SimFile(simName).c_str(), target.c_str(), FALSE))
            return std::string();
        files_.push_back(target);
        return target;
    }
    std::string MakeFolder(const std::string &folder)
    {
        CreateDirectoryA(folder.c_str(), nullptr);
        files_.push_back(folder);
        return folder;
    }
    // A folder named `name` and the process ID under the temporary folder.
    std::string MakeTempFolder(const std::string &name)
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        return MakeFolder(std::string(temp) + name + Pid());
    }

private:
    std::vector<std::string> files_;
};

}  // namespace vltest
