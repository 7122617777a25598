// CMOSKA::getDriverVersion: the file version of the player driver.
#include <windows.h>

#include <cstdlib>

#include "driver_route/cmoska.h"
#include "driver_route/driver_file_candidates.h"
#include "driver_route/registry_readers.h"

namespace moska {
namespace {

// The order matters: the second name is tried only when the first yields no version information in
// either folder.
const char *const kDriverFiles[] = {"vlpdusb.sys", "vlpd1394.sys"};  // USB first

// Owns the version information buffer.
struct VersionBuffer {
    // Freed by the destructor, so the throws in ReadVersion leak nothing.
    void *data = nullptr;
    ~VersionBuffer() { std::free(data); }
};

// Reads the version from a, or from b when a cannot be read. Each failure reports its own caveat
// before throwing, because the catch in getDriverVersion drops the text; out is written only after
// the last check has passed.
void ReadVersion(const char *a, const char *b, DWORD size, ProductVersion &out, RouteObserver &observer)
{
    VersionBuffer buffer;
    buffer.data = std::malloc(size);
    if (!buffer.data) {
        observer.Caveat(PRODUCT_REASON_DRIVER_REPORTED_VERSION_NO_MEMORY);
        throw "CMOSKA::getDriverVersion lpData malloc fail!!!";
    }
    if (!GetFileVersionInfoA(a, 0, size, buffer.data) && !GetFileVersionInfoA(b, 0, size, buffer.data)) {
        observer.Caveat(PRODUCT_REASON_DRIVER_REPORTED_VERSION_UNREADABLE);
        throw "CMOSKA::getDriverVersion - unable to GetFileVersionInfo";
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The "\" query yields the fixed version block as a pointer into buffer, so its numbers must
    // be copied out before buffer goes.
    if (!VerQueryValueA(buffer.data, "\\", reinterpret_cast<void **>(&fixed), &length) || !fixed ||
        length < sizeof *fixed) {
        observer.Caveat(PRODUCT_REASON_DRIVER_REPORTED_NO_FIXED_VERSION);
        throw "CMOSKA::getDriverVersion - unable to VerQueryValue";
    }
    out.dwMajor = HIWORD(fixed->dwFileVersionMS);
    out.dwMinor = LOWORD(fixed->dwFileVersionMS);
    out.dwBuild = HIWORD(fixed->dwFileVersionLS);
}

}  // namespace

void CMOSKA::getDriverVersion(ProductVersion &out, RouteObserver &observer)
{
    out.dwMajor = 0;
    out.dwMinor = 0;
    out.dwBuild = 0;
    bool tooLong = false;
    bool unversioned = false;  // a driver file is there, but without version information
    for (const char *file : kDriverFiles) {
        char programFiles[kRegistryTextSize + 1] = {};
        if (!readRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                "ProgramFilesDir", programFiles)) {
            observer.Caveat(PRODUCT_REASON_DRIVER_REPORTED_NO_PROGRAM_FILES);
            return;
        }
        // A value of exactly the buffer's size comes without its terminator.
        programFiles[kRegistryTextSize] = '\0';

        char a[kCandidatePathSize], b[kCandidatePathSize];
        CandidateResult made = MakeDriverCandidates(programFiles, file, a, b);
        if (made == CandidateResult::NoProgramFiles) {
            observer.Caveat(PRODUCT_REASON_DRIVER_REPORTED_PROGRAM_FILES_UNNAMED);
            return;
        }
        if (made == CandidateResult::TooLong) {
            tooLong = true;
            continue;  // no candidate path can name it: as if it were not there
        }

        DWORD size = GetFileVersionInfoSizeA(a, nullptr);
        if (size == 0)
            size = GetFileVersionInfoSizeA(b, nullptr);
        if (size == 0) {
            // Only the explanation tells a file without a version from a
            // file that is not there; the version is 0.0.0 either way.
            if (observer.active())
                unversioned = unversioned || GetFileAttributesA(a) != INVALID_FILE_ATTRIBUTES ||
                              GetFileAttributesA(b) != INVALID_FILE_ATTRIBUTES;
            continue;
        }
        try {
            ReadVersion(a, b, size, out, observer);
        } catch (const char *) {
            // The first driver file found decides, even when its version
            // cannot be read: the version stays 0.0.0.
            out.dwMajor = 0;
            out.dwMinor = 0;
            out.dwBuild = 0;
        }
        return;
    }
    observer.Caveat(unversioned ? PRODUCT_REASON_DRIVER_REPORTED_DRIVER_FILE_UNVERSIONED
                    : tooLong   ? PRODUCT_REASON_DRIVER_REPORTED_DRIVER_PATH_TOO_LONG
                                : PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE);
    OutputDebugStringA("CMOSKA::getDriverVersion fail!!!\n");
}

}  // namespace moska
