#pragma once

// Where the rig leaves the device manager double's scenario and where the
// double writes the calls it received. Both sit beside the double in the
// system directory, so every process of the prefix sees the same ones.

#include <windows.h>

#include <string>

namespace sim {

inline std::string MdmSystemFile(const char *name)
{
    char dir[MAX_PATH];
    UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string("C:\\windows\\system32\\") + name;
    return std::string(dir, n) + "\\" + name;
}

inline std::string MdmDoubleDllPath() { return MdmSystemFile("mswmdm.dll"); }
inline std::string MdmDoubleScenarioPath() { return MdmSystemFile("mswmdm.sim"); }
inline std::string MdmDoubleCallLogPath() { return MdmSystemFile("mswmdm.log"); }

}  // namespace sim
