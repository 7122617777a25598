// moska_host: the reference host. It reaches the plug-in the way the player
// maker's host application does, through the component registry library's
// exports (VLEnumComponents, VLCreateInstance, VLFreeUnusedLibraries) and the
// plug-in's IProductIdentification and IProductExplanation, and shows what
// it finds and why.
#include <cstdio>
#include <cstring>

#include "tools/credentials.h"
#include "tools/host_commands.h"

namespace {

// The usage goes to standard error, so redirected output stays free of it.
int Usage()
{
    std::fprintf(stderr,
                 "usage: moska_host COMMAND ...\n"
                 "  register FILE          register a plug-in file (its DllRegisterServer)\n"
                 "  unregister FILE        unregister it (its DllUnregisterServer)\n"
                 "  list [CATEGORY]        components of a category (default %s)\n"
                 "  scan [--json]          create every product identification plug-in and show the players\n"
                 "  explain [--json]       the same pass, with what became of every device and why\n"
                 "  devices                the player driver's interfaces and the media service manager's devices\n"
                 "  credentials provision CERTIFICATE-FILE KEY-FILE | credentials status | credentials remove\n",
                 host::kProductIdentificationCategory);
    return 2;
}

}  // namespace

// Each command is matched by name and, except for credentials, by argument count. A known name
// with a wrong count or option matches no test and ends in the usage text. The command's return
// value becomes the exit status.
int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    const char *command = argv[1];
    // Both words share this test, so the first letter tells them apart: 'u' means unregister and
    // passes true.
    if ((std::strcmp(command, "register") == 0 || std::strcmp(command, "unregister") == 0) && argc == 3)
        return host::RunRegisterCommand(argv[2], command[0] == 'u');
    // At least 2 arguments are certain here, so the count is 2 without a category and 3 with one.
    if (std::strcmp(command, "list") == 0 && argc <= 3)
        return host::RunListCommand(argc == 3 ? argv[2] : host::kProductIdentificationCategory);
    if (std::strcmp(command, "scan") == 0 && argc == 2)
        return host::RunScanCommand(false);
    // The count is tested before argv[2] is compared, because with 2 arguments argv[2] is the null
    // pointer that ends the array.
    if (std::strcmp(command, "scan") == 0 && argc == 3 && std::strcmp(argv[2], "--json") == 0)
        return host::RunScanCommand(true);
    if (std::strcmp(command, "explain") == 0 && argc == 2)
        return host::RunExplainCommand(false);
    if (std::strcmp(command, "explain") == 0 && argc == 3 && std::strcmp(argv[2], "--json") == 0)
        return host::RunExplainCommand(true);
    if (std::strcmp(command, "devices") == 0 && argc == 2)
        return host::RunDevicesCommand();
    // The count is left to the credentials command, which has its own usage text. Two words are
    // skipped, so "moska_host credentials status" arrives there as a count of 1 with "status"
    // first.
    if (std::strcmp(command, "credentials") == 0)
        return RunCredentialsCommand(argc - 2, argv + 2);
    return Usage();
}
