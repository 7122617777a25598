#pragma once

// Counts, while it lives, the registry keys one module opens, the version
// resources it reads and the files it opens: the module's import-table
// entries for those functions point at stand-ins that count each call and
// pass it on. Only that module's own calls are seen, not what the system
// does for it underneath, so the plug-in and the direct calls are counted
// alike.

#include <windows.h>

#include <memory>
#include <vector>

#include "tests/support/import_patch.h"

namespace bench {

struct CallCounts {
    long keys = 0;      // RegOpenKeyEx, RegCreateKeyEx
    long versions = 0;  // GetFileVersionInfoSize, GetFileVersionInfo
    long files = 0;     // CreateFile, LoadLibrary, GetPrivateProfileString
};

class ImportCounter {
public:
    // module: whose calls are counted (nullptr: the program). One counter at a
    // time: the stand-ins keep a single set of totals.
    explicit ImportCounter(HMODULE module);
    ~ImportCounter();
    ImportCounter(const ImportCounter &) = delete;
    ImportCounter &operator=(const ImportCounter &) = delete;

    CallCounts counts() const;
    // How many of the counted functions the module imports.
    int watched() const { return int(patches_.size()); }

private:
    std::vector<std::unique_ptr<moskatest::ImportPatch>> patches_;
};

}  // namespace bench
