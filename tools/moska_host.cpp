// moska_host: the reference host. It reaches the plug-in the way the player
// maker's host application does, through the component registry library's
// exports (VLEnumComponents, VLCreateInstance, VLFreeUnusedLibraries) and the
// plug-in's IProductIdentification, IProductExplanation and IProductWatch,
// and shows what it finds, why, and what comes and goes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/credentials.h"
#include "tools/host_commands.h"

namespace {

// This is a printf format whose single %s takes the default category. Both places that print it
// pass that argument, and a literal percent sign added here would have to be doubled.
const char kUsage[] =
    "usage: moska_host COMMAND ...\n"
    "  register FILE          register a plug-in file (its DllRegisterServer)\n"
    "  unregister FILE        unregister it (its DllUnregisterServer)\n"
    "  list [CATEGORY]        components of a category with their files and versions\n"
    "                         (default %s)\n"
    "  scan [--json]          create every product identification plug-in and show the players\n"
    "  explain [--json] [--host-folder FOLDER]\n"
    "                         the same pass, with what became of every device, why and what to do;\n"
    "                         --host-folder: as the media software in FOLDER sees it (its VLPmsMan.dll)\n"
    "  devices                the player driver's interfaces and the media service manager's devices\n"
    "  watch [--json] [SECONDS]\n"
    "                         the players present, then each that arrives or leaves, with the time,\n"
    "                         for SECONDS or until Ctrl+C; --json: one JSON object per line\n"
    "  credentials provision CERTIFICATE-FILE KEY-FILE | credentials status | credentials remove\n"
    "  --version              this host's version and the plug-in files' versions\n"
    "  --help                 this text\n";

// Goes to standard error, so misuse never mixes with a command's output; a requested --help prints
// the same text on standard output and returns 0.
int Usage()
{
    std::fprintf(stderr, kUsage, host::kProductIdentificationCategory);
    return 2;
}

// explain [--json] [--host-folder FOLDER], in any order; 2 for misuse.
int Explain(int count, char **args)
{
    bool json = false;
    const char *folder = nullptr;
    for (int i = 0; i < count; ++i) {
        // A repeated option fails its own test and falls through to the usage text, as does
        // --host-folder without a value. The argument after --host-folder is taken as the folder
        // whatever it looks like, even "--json".
        if (std::strcmp(args[i], "--json") == 0 && !json)
            json = true;
        else if (std::strcmp(args[i], "--host-folder") == 0 && !folder && i + 1 < count)
            folder = args[++i];
        else
            return Usage();
    }
    return host::RunExplainCommand(json, folder);
}

// A misuse of one command: what was wrong, naming the argument, and a
// one-line hint; 2, as for every misuse.
int Misuse(const char *command, const std::string &what, const char *synopsis)
{
    std::fprintf(stderr, "moska_host %s: %s\nusage: moska_host %s (moska_host --help for every command)\n", command,
                 what.c_str(), synopsis);
    return 2;
}

// watch [--json] [SECONDS], in any order; 2 for misuse.
int Watch(int count, char **args)
{
    // The seconds stay 0 when none are given, which RunWatchCommand takes as running until Ctrl+C.
    // An explicit 0 is therefore refused, so that this mode is chosen only by leaving the number
    // out.
    const char synopsis[] = "watch [--json] [SECONDS]";
    bool json = false, timed = false;
    unsigned long seconds = 0;
    for (int i = 0; i < count; ++i) {
        const std::string arg = args[i];
        if (arg == "--json") {
            if (json)
                return Misuse("watch", "--json given twice", synopsis);
            json = true;
            continue;
        }
        // A dash followed by a digit is let through, so "-5" is answered with the message about
        // the allowed range and not called an unknown option. A lone "-" ends up there too.
        if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
            return Misuse("watch", "unknown option '" + arg + "'", synopsis);
        if (timed)
            return Misuse("watch", "SECONDS given twice ('" + arg + "')", synopsis);
        char *end = nullptr;
        // The digit test comes first because strtoul itself would accept leading spaces, a sign or
        // trailing text.
        const bool digits = arg.find_first_not_of("0123456789") == std::string::npos && !arg.empty();
        seconds = digits ? std::strtoul(args[i], &end, 10) : 0;
        // The length limit holds for leading zeros as well: "0000005" is 5 seconds, but "00000005"
        // is refused. Seven digits are enough for the largest value, 4000000.
        if (!digits || arg.size() > 7 || seconds == 0 || seconds > 4000000)
            return Misuse("watch", "SECONDS must be a whole number of seconds from 1 to 4000000, not '" + arg + "'",
                          synopsis);
        timed = true;
    }
    return host::RunWatchCommand(json, seconds);
}

}  // namespace

// Each command is matched together with its argument count, so a known command with too many or
// too few arguments falls through to the usage text at the end. The explain, watch and credentials
// commands are matched by name alone, since they check their own arguments.
int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    const char *command = argv[1];
    if (std::strcmp(command, "--help") == 0 && argc == 2) {
        std::printf(kUsage, host::kProductIdentificationCategory);
        return 0;
    }
    if (std::strcmp(command, "--version") == 0 && argc == 2)
        return host::RunVersionCommand();
    // Both commands share one function; the first letter alone tells them apart, which is enough
    // once the names have matched in full.
    if ((std::strcmp(command, "register") == 0 || std::strcmp(command, "unregister") == 0) && argc == 3)
        return host::RunRegisterCommand(argv[2], command[0] == 'u');
    if (std::strcmp(command, "list") == 0 && argc <= 3)
        return host::RunListCommand(argc == 3 ? argv[2] : host::kProductIdentificationCategory);
    if (std::strcmp(command, "scan") == 0 && argc == 2)
        return host::RunScanCommand(false);
    if (std::strcmp(command, "scan") == 0 && argc == 3 && std::strcmp(argv[2], "--json") == 0)
        return host::RunScanCommand(true);
    if (std::strcmp(command, "explain") == 0)
        return Explain(argc - 2, argv + 2);
    if (std::strcmp(command, "devices") == 0 && argc == 2)
        return host::RunDevicesCommand();
    if (std::strcmp(command, "watch") == 0)
        return Watch(argc - 2, argv + 2);
    // The first two arguments are dropped, so the subcommand becomes argv[0] as
    // RunCredentialsCommand expects; with no subcommand the count passed is 0.
    if (std::strcmp(command, "credentials") == 0)
        return RunCredentialsCommand(argc - 2, argv + 2);
    return Usage();
}
