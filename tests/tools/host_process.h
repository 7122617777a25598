// Runs the reference host from this test program's folder, as a separate
// process, and collects its exit status and both output streams.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "tests/support/program_run.h"

namespace hosttest {

using HostRun = moskatest::ProgramRun;
using moskatest::ModulePath;
using moskatest::ProgramFolder;
using moskatest::Quote;
using moskatest::RunProgram;

// Tests that run the host against the prefix's real registry start from, and
// leave, a prefix that holds nothing of the maker's.
inline bool VendorKeyPresent()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

inline HostRun RunHost(std::initializer_list<std::string> args) { return RunProgram("moska_host.exe", args); }

// The credentials the host provisions for a test, in the prefix's system folder.
inline constexpr char kCertificateFile[] = "C:\\windows\\system32\\moska_test_certificate.bin";
inline constexpr char kKeyFile[] = "C:\\windows\\system32\\moska_test_key.bin";

// For a test's teardown, when the maker's key was not there before it: a
// host that failed half-way can leave keys its own unregister does not take.
inline void RemoveVendorKey()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech");
}

}  // namespace hosttest
