// The firmware text as the device reports it, terminated by us.
#include <string>

#include "mtp_route/firmware_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    moska::ParseFirmwareVersion(text.c_str());
    return 0;
}
