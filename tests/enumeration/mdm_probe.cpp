// mdm_probe: runs the media-device-manager route once and prints one line per
// record it reports. Tests run it as a program of its own, because the
// Windows version Wine reports is chosen per program name.
#include <cstdio>

#include "enumeration/enumeration_pass.h"

namespace {
int32_t __stdcall print(const ProductInfo *info, uint32_t)
{
    std::printf("record %s|%s|%u\n", info->pszProductName, info->pszSerialNumber, info->dwConnection);
    return 1;
}
}  // namespace

int main()
{
    bool goOn = moska::RunMdmRoute(print, 0);
    std::printf("done %d\n", goOn ? 1 : 0);
    return 0;
}
