// A device instance ID as SetupAPI hands it over: any bytes, any length.
#include <cstring>
#include <string>

#include "enumeration/hardware_id_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string id(reinterpret_cast<const char *>(data), size);
    const std::string key = moska::HardwareIdKey(id);
    if (key.empty())
        return 0;
    // A key is a head of the ID, within the limit, holding the first
    // backslash but never the second.
    if (key.size() > moska::kHardwareIdKeyMax || id.compare(0, key.size(), key) != 0)
        __builtin_trap();
    const size_t first = id.find('\\');
    const size_t second = id.find('\\', first + 1);
    if (first == std::string::npos || second == std::string::npos || key.size() > second)
        __builtin_trap();
    if (key.size() <= first && key.size() != moska::kHardwareIdKeyMax)
        __builtin_trap();
    return 0;
}
