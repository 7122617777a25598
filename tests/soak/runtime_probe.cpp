// A module with nothing in it but what the C++ runtime brings along, built
// with the same toolchain and flags as MOSKA.pid. The soak run loads and
// frees it as often as it does MOSKA.pid: what grows for both comes with the
// runtime, not with the plug-in's code.
#include <windows.h>

#include <stdexcept>

extern "C" __declspec(dllexport) int __stdcall soak_runtime_probe(int fail)
{
    try {
        if (fail)
            throw std::runtime_error("probe");
    } catch (const std::exception &) {
        return 1;
    }
    return 0;
}
