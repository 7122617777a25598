// The reference host end to end, as separate processes against the prefix's
// real registry: register MOSKA.pid, provision the credentials, scan, and
// every failure the host must name. Each test leaves the prefix as it found
// it (no registration, no credentials, no scenario).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/restricted_key.h"
#include "tests/support/scenario_file.h"
#include "sim/rig/rig.h"
#include "tests/tools/host_process.h"
#include "tests/tools/json_value.h"

namespace {

using hosttest::HostRun;
using hosttest::JsonValue;
using hosttest::ModulePath;
using hosttest::RunHost;

const char kComponentKey[] =
    "SOFTWARE\\Vantrel Tech\\Component Installed\\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}";
const char kCertificateFile[] = "C:\\windows\\system32\\moska_test_certificate.bin";
const char kKeyFile[] = "C:\\windows\\system32\\moska_test_key.bin";

using moskatest::RestrictedKey;
using moskatest::ScenarioFile;

using hosttest::VendorKeyPresent;

// Every test starts from and returns to a prefix without the plug-in's
// registration; the host's own unregister (and the rig) take things down.
class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(VendorKeyPresent()) << "the prefix already holds a Vantrel Tech key";
        clean_ = true;
    }
    void TearDown() override
    {
        RunHost({"credentials", "remove"});
        RunHost({"unregister", ModulePath()});
        sim::RemoveScenario();
        // A registration refused half-way leaves keys that unregistering does
        // not take (it stops at the missing category entry). The vendor key
        // was not there before the test, so all of it goes.
        if (clean_ && VendorKeyPresent()) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech");
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel Tech");
        }
    }
    bool clean_ = false;

    void RegisterAndProvision()
    {
        HostRun reg = RunHost({"register", ModulePath()});
        ASSERT_EQ(0u, reg.status) << reg.err;
        HostRun cred = RunHost({"credentials", "provision", kCertificateFile, kKeyFile});
        ASSERT_EQ(0u, cred.status) << cred.err;
    }
};

void ExpectVersion(const JsonValue &v, int64_t major, int64_t minor, int64_t build)
{
    EXPECT_EQ(major, v["major"].number);
    EXPECT_EQ(minor, v["minor"].number);
    EXPECT_EQ(build, v["build"].number);
    EXPECT_EQ(3u, v.members.size());
}

void ExpectCode(const JsonValue &code, const std::vector<int64_t> &bytes)
{
    ASSERT_EQ(JsonValue::Array, code.kind);
    ASSERT_EQ(bytes.size(), code.items.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], code[i].number) << "byte " << i;
}

TEST_F(Host, ScanJsonReportsThePlayersOfBothRoutesFieldByField)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();

    HostRun scan = RunHost({"scan", "--json"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    EXPECT_EQ("", scan.err);
    JsonValue root;
    ASSERT_TRUE(hosttest::ParseJson(scan.out, &root)) << scan.out;
    ASSERT_EQ(1u, root.members.size());
    const JsonValue &players = root["players"];
    ASSERT_EQ(JsonValue::Array, players.kind) << scan.out;
    ASSERT_EQ(2u, players.items.size()) << scan.out;

    const JsonValue &driver = players[0];
    EXPECT_EQ(8u, driver.members.size());
    EXPECT_EQ("driver", driver["route"].ascii());
    EXPECT_EQ(1, driver["connection"].number);
    EXPECT_EQ("Vantrel Lumo Corso", driver["model"].ascii());
    ExpectCode(driver["product_code"], {2, 50, 0, 2, 0, 0, 0, 254});
    EXPECT_EQ("00112233445566778899aabbccddeeff", driver["serial"].ascii());
    ExpectVersion(driver["firmware"], 3, 2, 260);
    ExpectVersion(driver["driver_version"], 5, 12, 3);
    EXPECT_EQ(0x40, driver["language"].number);

    const JsonValue &mtp = players[1];
    EXPECT_EQ(8u, mtp.members.size());
    EXPECT_EQ("mtp", mtp["route"].ascii());
    EXPECT_EQ(7, mtp["connection"].number);
    EXPECT_EQ("LUMO Tessel R", mtp["model"].ascii());
    ExpectCode(mtp["product_code"], {2, 65, 0, 2, 0, 0, 0, 145});
    EXPECT_EQ("VL\"TR\\0042", mtp["serial"].ascii());
    ExpectVersion(mtp["firmware"], 2, 4, 0);
    ExpectVersion(mtp["driver_version"], 0, 0, 0);
    EXPECT_EQ(0, mtp["language"].number);
}

TEST_F(Host, ScanTableAndListShowTheSamePlugInAndPlayers)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    RegisterAndProvision();

    HostRun list = RunHost({"list"});
    ASSERT_EQ(0u, list.status) << list.err;
    EXPECT_NE(std::string::npos, list.out.find("{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}  "
                                               "MOSKA Product Identification Plugin  " +
                                               ModulePath()))
        << list.out;

    HostRun scan = RunHost({"scan"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    EXPECT_NE(std::string::npos,
              scan.out.find("driver  Vantrel Lumo Corso  02 32 00 02 00 00 00 fe  00112233445566778899aabbccddeeff  "
                            "3.2.260   5.12.3  0x00040"))
        << scan.out;
    EXPECT_NE(std::string::npos, scan.out.find("2 players found")) << scan.out;

    HostRun devices = RunHost({"devices"});
    ASSERT_EQ(0u, devices.status) << devices.err;
    EXPECT_NE(std::string::npos, devices.out.find("instance ID USB\\VID_0F3A&PID_4136\\CORSO0042")) << devices.out;
    EXPECT_NE(std::string::npos, devices.out.find("2 device(s)")) << devices.out;
    EXPECT_NE(std::string::npos, devices.out.find("unique ID 00112233445566778899aabbccddeeff")) << devices.out;
}

TEST_F(Host, WithoutCredentialsTheMtpPlayerIsNotReported)
{
    sim::InstallScenarioFile(ScenarioFile("host_e2e.txt"));
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    HostRun status = RunHost({"credentials", "status"});
    EXPECT_EQ(1u, status.status);
    EXPECT_NE(std::string::npos, status.out.find("credentials: not provisioned")) << status.out;

    HostRun scan = RunHost({"scan", "--json"});
    ASSERT_EQ(0u, scan.status) << scan.err;
    JsonValue root;
    ASSERT_TRUE(hosttest::ParseJson(scan.out, &root)) << scan.out;
    ASSERT_EQ(1u, root["players"].items.size()) << scan.out;
    EXPECT_EQ("driver", root["players"][0]["route"].ascii());
}

TEST_F(Host, NothingRegisteredIsAFailureNamingTheLibrarysResult)
{
    for (auto args : {std::initializer_list<std::string>{"scan"}, {"scan", "--json"}, {"list"}}) {
        HostRun run = RunHost(args);
        EXPECT_EQ(1u, run.status);
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find("VLINTRFC_NOT_REGISTERED (5)")) << run.err;
    }
    HostRun other = RunHost({"list", "CATEGORY_NoSuchThing"});
    EXPECT_EQ(1u, other.status);
    EXPECT_NE(std::string::npos, other.err.find("category CATEGORY_NoSuchThing")) << other.err;
}

TEST_F(Host, RegisterFailsClearlyForAMissingFileOrOneWithoutTheEntryPoint)
{
    HostRun missing = RunHost({"register", hosttest::ProgramFolder() + "\\NoSuch.pid"});
    EXPECT_EQ(1u, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("NoSuch.pid: no such file")) << missing.err;

    HostRun gone = RunHost({"unregister", hosttest::ProgramFolder() + "\\NoSuch.pid"});
    EXPECT_EQ(1u, gone.status);
    EXPECT_NE(std::string::npos, gone.err.find("no such file")) << gone.err;

    HostRun entry = RunHost({"register", "C:\\windows\\system32\\kernel32.dll"});
    EXPECT_EQ(1u, entry.status);
    EXPECT_NE(std::string::npos, entry.err.find("has no DllRegisterServer entry point")) << entry.err;
    EXPECT_FALSE(VendorKeyPresent());
}

// A registered file that has gone since: the scan names the file and the
// library's result.
TEST_F(Host, ScanOfARegisteredFileThatIsGoneNamesTheFailedLoad)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "moska_host_e2e_" + std::to_string(GetCurrentProcessId());
    std::string copy = folder + "\\MOSKA.pid";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(ModulePath().c_str(), copy.c_str(), FALSE));
    HostRun reg = RunHost({"register", copy});
    EXPECT_EQ(0u, reg.status) << reg.err;
    EXPECT_TRUE(DeleteFileA(copy.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));

    HostRun scan = RunHost({"scan"});
    EXPECT_EQ(1u, scan.status);
    EXPECT_EQ("", scan.out);
    EXPECT_NE(std::string::npos, scan.err.find("(MOSKA Product Identification Plugin) from " + copy +
                                                ": VLCreateInstance gave VLINTRFC_LOADLIBRARY_FAILED (1)"))
        << scan.err;
    // TearDown unregisters through the build's copy: same class, same category.
}

TEST_F(Host, RegisterRefusedBySystemNamesAccessDenied)
{
    {
        RestrictedKey readOnly(HKEY_LOCAL_MACHINE, kComponentKey, "D:(A;;KR;;;WD)");
        HostRun reg = RunHost({"register", ModulePath()});
        EXPECT_EQ(1u, reg.status);
        EXPECT_NE(std::string::npos, reg.err.find("DllRegisterServer")) << reg.err;
        EXPECT_NE(std::string::npos, reg.err.find("E_ACCESSDENIED (0x80070005)")) << reg.err;
    }
    HostRun scan = RunHost({"scan"});
    EXPECT_EQ(1u, scan.status);
    EXPECT_NE(std::string::npos, scan.err.find("VLINTRFC_NOT_REGISTERED (5)")) << scan.err;
}

TEST_F(Host, ScanOfARegistrationItCannotReadNamesAccessDenied)
{
    ASSERT_EQ(0u, RunHost({"register", ModulePath()}).status);
    {
        RestrictedKey closed(HKEY_LOCAL_MACHINE, kComponentKey, "D:");
        HostRun scan = RunHost({"scan", "--json"});
        EXPECT_EQ(1u, scan.status);
        EXPECT_EQ("", scan.out);
        EXPECT_NE(std::string::npos, scan.err.find("VLCreateInstance gave VLINTRFC_ACCESS_DENIED (14)"))
            << scan.err;
    }
    HostRun unreg = RunHost({"unregister", ModulePath()});
    EXPECT_EQ(0u, unreg.status) << unreg.err;
    EXPECT_FALSE(VendorKeyPresent());
}

TEST_F(Host, MisuseIsStatusTwo)
{
    for (auto args : {std::initializer_list<std::string>{}, {"scan", "--xml"}, {"register"}, {"frobnicate"},
                      {"credentials"}}) {
        HostRun run = RunHost(args);
        EXPECT_EQ(2u, run.status);
        EXPECT_NE(std::string::npos, run.err.find("usage:")) << run.err;
    }
}

}  // namespace
