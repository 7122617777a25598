// rig install SCENARIO | rig remove
#include <cstdio>
#include <cstring>
#include <exception>

#include "sim/rig/rig.h"

// Exits with 0 on success, 1 when installing or removing throws, with the reason on stderr, and 2
// for wrong arguments. argc counts the program name too.
int main(int argc, char **argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "install") == 0) {
            sim::InstallScenarioFile(argv[2]);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "remove") == 0) {
            sim::RemoveScenario();
            return 0;
        }
        std::fprintf(stderr, "usage: rig install SCENARIO | rig remove\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rig: %s\n", e.what());
        return 1;
    }
}
