// How many times test_component.dll (any copy of it) has been mapped into
// the process: it counts itself at every process attach in an environment
// variable of the process, which outlives each mapping, so that a host can
// tell how often the library was really unloaded and loaded again.
#pragma once
#include <windows.h>

namespace testcom {

inline const char kMappingCountVariable[] = "MOSKA_TEST_COMPONENT_MAPPINGS";

inline unsigned long MappingCount()
{
    char text[16];
    const DWORD length = GetEnvironmentVariableA(kMappingCountVariable, text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return 0;
    unsigned long count = 0;
    for (const char *digit = text; *digit >= '0' && *digit <= '9'; ++digit)
        count = count * 10 + static_cast<unsigned long>(*digit - '0');
    return count;
}

// Called under the loader lock, so two mappings never count at once.
inline void CountMapping()
{
    unsigned long count = MappingCount() + 1;
    char text[16];
    char *end = text + sizeof text;
    *--end = '\0';
    do {
        *--end = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count);
    SetEnvironmentVariableA(kMappingCountVariable, end);
}

}  // namespace testcom
