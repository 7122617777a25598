// The host of the Windows SDK compiler's ABI (vendor_host/), run as a program
// of its own over simulated players of both routes, against the prefix's real
// registry: its transcript shows what it registered, found and created, every
// field of every record it was handed on each of its two ways to the plug-in,
// and its checks of the shared memory object, the member entry points' calling
// convention and the entry-list codec. The test leaves the prefix as it found
// it: no registration, no credentials, no scenario.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/rig/rig.h"
#include "tests/support/scenario_file.h"
#include "tests/tools/host_process.h"

namespace {

using hosttest::HostRun;
using hosttest::RunHost;

const char kComponentRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed";

using hosttest::kCertificateFile;
using hosttest::kKeyFile;
using hosttest::RemoveVendorKey;
using hosttest::VendorKeyPresent;

HostRun RunVendorHost() { return hosttest::RunProgram("vendor_host.exe", {}); }

class VendorHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(VendorKeyPresent()) << "the prefix already holds a Vantrel Tech key";
        clean_ = true;
        sim::InstallScenarioFile(moskatest::ScenarioFile("host_e2e.txt"));
        HostRun cred = RunHost({"credentials", "provision", kCertificateFile, kKeyFile});
        ASSERT_EQ(0u, cred.status) << cred.err;
    }
    void TearDown() override
    {
        RunHost({"credentials", "remove"});
        sim::RemoveScenario();
        // The host unregisters what it registered; a host that failed half-way
        // may leave keys, and the vendor key was not there before.
        if (clean_ && VendorKeyPresent())
            RemoveVendorKey();
    }
    bool clean_ = false;
};

// The two players of host_e2e.txt the plug-in recognises, field by field.
const char kRecords[] =
    "  record 1: size 72, code 02 32 00 02 00 00 00 fe, name \"Vantrel Lumo Corso\", "
    "friendly \"Vantrel Lumo Corso\", serial \"00112233445566778899aabbccddeeff\", reserved1 0x00010000, "
    "connection 1, firmware 16 3.2.260, reserved2 0, driver 16 5.12.3, language 0x00000040\n"
    "  record 2: size 72, code 02 41 00 02 00 00 00 91, name \"LUMO Tessel R\", friendly \"LUMO Tessel R\", "
    "serial \"VL\"TR\\0042\", reserved1 0x00010000, connection 7, firmware 16 2.4.0, reserved2 0, "
    "driver 16 0.0.0, language 0x00000000\n"
    "  EnumerateProducts gives 0x00000000 after 2 records\n";

TEST_F(VendorHost, RegistersCreatesAndEnumeratesThroughBothWaysAndChecksTheLibraries)
{
    HostRun run = RunVendorHost();
    const std::string expected = std::string() +
        "registry: VLRegisterServer gives 0\n"
        "registry: VLEnumComponents gives 0, 1 class: {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}\n"
        "registry: VLGetComponentFriendlyName gives 0: MOSKA Product Identification Plugin\n"
        "pass through VLCreateInstance (C++ interface):\n" +
        kRecords +
        "pass through DllGetClassObject (C method table):\n" +
        kRecords +
        "  DllCanUnloadNow gives 0x00000000\n"
        "registry: VLUnregisterServer gives 0\n"
        "shared memory:\n"
        "  Destroy through a copy gives 1, through an assigned object 1\n"
        "member entry points:\n"
        "  constructor: 0 bytes left on the stack\n"
        "  Create: 0 bytes left on the stack\n"
        "  copy constructor: 0 bytes left on the stack\n"
        "  operator=: 0 bytes left on the stack\n"
        "  Destroy: 0 bytes left on the stack\n"
        "  destructor: 0 bytes left on the stack\n"
        "timing probe: VLMeasureTiming gives non-zero and non-zero\n"
        "device access: pdc_channel is 16424 bytes here, 16424 in the library\n"
        "device walk: pdc_find2 gives 1 after 2 interfaces\n"
        "entry lists:\n"
        "  pdc_list_build gives 16, pdc_list_length 16\n"
        "  pdc_lists_length gives 26\n"
        "  pdc_tlist_build gives 16\n"
        "  pdc_tlist_parse gives 16, received 4 and 2\n"
        "  pdc_list_next and pdc_tlist_find walk both lists\n"
        "  pdc_mutex_name gives 10: ccccusbca1\n"
        "0 failed checks\n";
    // Every line ends as a Windows program's text does, the last one too.
    std::string lines;
    for (char c : expected)
        lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(lines, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0u, run.status);
    HKEY key;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kComponentRoot, 0, KEY_READ, &key);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(key);
    EXPECT_NE(ERROR_SUCCESS, opened) << "VLUnregisterServer leaves the component registry as it was";
}

}  // namespace
