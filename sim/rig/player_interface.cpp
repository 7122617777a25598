#include "sim/rig/player_interface.h"

#include <cctype>
#include <stdexcept>

#include "platform/registry_key.h"

namespace sim {
namespace {

const char kClassKey[] =
    "System\\CurrentControlSet\\Control\\DeviceClasses\\{3C8D1E5A-92F4-4B67-A0D3-5E6F7B8C9D01}";

}  // namespace

std::string InterfacePathOf(const std::string &instance)
{
    std::string path = "\\\\?\\";
    for (char c : instance)
        path += c == '\\' ? '#' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path + "#{3c8d1e5a-92f4-4b67-a0d3-5e6f7b8c9d01}";
}

void SetInterfaceLinked(const std::string &devicePath, bool linked)
{
    // The interface key is named after the path with "\\?\" written "##?#".
    std::string key = std::string(kClassKey) + "\\##?#" + devicePath.substr(4) + "\\#\\Control";
    moska::RegistryKey k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(),
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + key);
    const DWORD value = linked ? 1 : 0;
    if (RegSetValueExA(k.get(), "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                       sizeof value) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set Linked under " + key);
}

}  // namespace sim
