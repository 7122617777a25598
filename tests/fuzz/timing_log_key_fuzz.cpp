// The timing probe's log key from a caller's label of any length and any
// clock reading.
#include <cstring>
#include <memory>
#include <string>

#include "component_registry/timing_probe_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vl_timing;
    LogTime time;
    if (size < sizeof time)
        return 0;
    std::memcpy(&time, data, sizeof time);
    const std::string label(reinterpret_cast<const char *>(data + sizeof time), size - sizeof time);
    std::unique_ptr<char[]> labelText(new char[label.size() + 1]);
    std::memcpy(labelText.get(), label.c_str(), label.size() + 1);
    // The key buffer on the heap, exactly its size.
    std::unique_ptr<char[][kLogKeyMaxLength + 1]> key(new char[1][kLogKeyMaxLength + 1]);
    const std::size_t length = FormatLogKey(time, labelText.get(), key[0]);
    if (length > kLogKeyMaxLength || key[0][length] != '\0' || std::strlen(key[0]) != length)
        __builtin_trap();
    return 0;
}
