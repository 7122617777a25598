// The Windows path of a scenario in sim/scenarios/ of the source tree, for
// test programs that hand a scenario file to the rig or the host.
// moska_add_test defines MOSKA_SOURCE_DIR for every test program.
#pragma once

#include <string>

namespace moskatest {

inline std::string ScenarioFile(const char *name)
{
    // Wine maps the Unix root to drive Z:.
    std::string path = std::string("Z:") + MOSKA_SOURCE_DIR + "/sim/scenarios/" + name;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

}  // namespace moskatest
