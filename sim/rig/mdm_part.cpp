// Rig part of the device manager double: installs the scenario's build of the
// double as the system's mswmdm.dll, registers it for CLSID_MediaDevMgr,
// leaves the [mdm] and [mtp_device] sections beside it, and provisions the
// application credentials a [credentials] section names.
//
//   [mdm]                      absent: no device manager at all
//   version = 10               9, 10, 11 or none (no version resource)
//   protocols = 2              the protocol list, in the order served
//   accept_seed = 1            the application the double accepts
//   answer = bad_proof         the double answers the handshake wrongly
//   removal = surprise         a device unplugged while a session reads it
//                              answers no further call (see sim/rig/live_scenario.h)
//   fail = create, getprotocols, auth, qi_manager, qi_manager2, enumdevices2, next
//          pass1 (refuses the application's proof), enumdevices2_empty (S_OK
//          without an enumerator), protocols_allocated (an empty list as an
//          allocation rather than NULL; logs its address),
//          getdevicefromcanonicalname (E_NOTIMPL: no device found by name)
//
//   [mtp_device]               one per device, in enumeration order
//   type = 0x10                GetType bits
//   manufacturer = ...         GetManufacturer
//   version = 3                GetVersion
//   firmware = 1.21.02e        WMDM/DeviceFirmwareVersion (absent: missing)
//   model = ...                WMDM/DeviceModelName (absent: missing)
//   property_type = bstr       bstr, lpwstr or i4 (not a string)
//   mtp = fields               fields, raw (mtp_raw = hex bytes) or none
//   mtp_manufacturer, mtp_model, mtp_version, mtp_serial, mtp_vendor_desc
//   mtp_announced, mtp_returned  override the sizes in the response
//   fail = qi3, gettype, ioctl, getmanufacturer, getversion
//          next (the enumerator's Next fails in place of this device)
//   present = no               not listed: the device is unplugged
//
//   [credentials]
//   seed = 1                   generated test certificate and key material
//   corrupt = yes              store bytes DPAPI cannot unprotect

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include <stdexcept>
#include <string>

#include "platform/registry_key.h"
#include "sim/mdm/mdm_double_config.h"
#include "sim/mdm/test_credentials.h"
#include "sim/rig/file_replacement.h"
#include "sim/rig/mdm_part.h"
#include "sim/rig/rig.h"

namespace {

const char kClsidKey[] = "CLSID\\{25BAAD81-3560-11D3-8471-00C04F79DBC0}";
// The module's settings location (docs/credentials.md).
const char kCredentialsKey[] = "SOFTWARE\\Vantrel Tech\\MOSKA\\Device Manager";

void fail(const std::string &what) { throw std::runtime_error("mdm: " + what); }

// DPAPI output, freed on every path.
class LocalBlob {
public:
    ~LocalBlob()
    {
        if (blob.pbData)
            LocalFree(blob.pbData);
    }
    DATA_BLOB blob{0, nullptr};
};

// A loaded copy of the old double cannot be overwritten in place, but it can
// be renamed out of the way and deleted once nobody maps it.
void moveAside(const std::string &path)
{
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    if (DeleteFileA(path.c_str()))
        return;
    std::string aside = path + ".old." + std::to_string(GetCurrentProcessId()) + "." +
                        std::to_string(GetTickCount());
    if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void setString(HKEY key, const char *name, const std::string &value)
{
    if (RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       DWORD(value.size() + 1)) != ERROR_SUCCESS)
        fail("cannot write registry value");
}

void writeSealed(HKEY key, const char *name, const BYTE *data, DWORD size, bool corrupt)
{
    DATA_BLOB in{size, const_cast<BYTE *>(data)};
    LocalBlob out;
    if (!CryptProtectData(&in, L"test", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        fail("CryptProtectData failed");
    if (corrupt)
        for (DWORD i = out.blob.cbData / 2; i < out.blob.cbData; ++i)
            out.blob.pbData[i] ^= 0xA5;
    if (RegSetValueExA(key, name, 0, REG_BINARY, out.blob.pbData, out.blob.cbData) != ERROR_SUCCESS)
        fail("cannot store credentials");
}

void provision(const sim::ScenarioSection &s)
{
    uint8_t certificate[sim::kTestCertificateSize], key[sim::kTestKeySize];
    sim::GenerateTestCredentials(uint32_t(s.getNumber("seed", 1)), certificate, key);
    bool corrupt = s.getBool("corrupt");
    moska::RegistryKey k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kCredentialsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(), nullptr) !=
        ERROR_SUCCESS)
        fail("cannot create the credentials key");
    writeSealed(k.get(), "Certificate", certificate, sizeof certificate, false);
    writeSealed(k.get(), "Key Material", key, sizeof key, corrupt);
}

void install(const sim::Scenario &scenario)
{
    if (const sim::ScenarioSection *c = scenario.first("credentials"))
        provision(*c);
    const sim::ScenarioSection *mdm = scenario.first("mdm");
    if (!mdm)
        return;
    std::string version = mdm->get("version", "10");
    if (version != "9" && version != "10" && version != "11" && version != "none")
        fail("version must be 9, 10, 11 or none");
    std::string source = sim::SimDirectory() + "\\mswmdm_" + version + ".dll";
    std::string target = sim::MdmDoubleDllPath();
    moveAside(target);
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE))
        fail("cannot copy " + source + " (" + std::to_string(GetLastError()) + ")");

    sim::ReplaceFileContents(sim::MdmDoubleScenarioPath(), sim::MdmScenarioText(scenario));
    DeleteFileA(sim::MdmDoubleCallLogPath().c_str());

    moska::RegistryKey k;
    std::string server = std::string(kClsidKey) + "\\InprocServer32";
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(), nullptr) !=
        ERROR_SUCCESS)
        fail("cannot register the double");
    setString(k.get(), nullptr, target);
    setString(k.get(), "ThreadingModel", "Both");
}

// Copies moved aside earlier can go once no process maps them any more.
void deleteOldCopies()
{
    std::string pattern = sim::MdmDoubleDllPath() + ".old.*";
    std::string dir = pattern.substr(0, pattern.find_last_of('\\') + 1);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do
        DeleteFileA((dir + found.cFileName).c_str());
    while (FindNextFileA(h, &found));
    FindClose(h);
}

void remove()
{
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClsidKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kClsidKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, kCredentialsKey);
    SHDeleteEmptyKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Vantrel Tech\\MOSKA");
    SHDeleteEmptyKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Vantrel Tech");
    // Let go of a double this process still holds, so it can be deleted.
    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibrariesEx(0, 0);
    moveAside(sim::MdmDoubleDllPath());
    deleteOldCopies();
    DeleteFileA(sim::MdmDoubleScenarioPath().c_str());
    DeleteFileA(sim::MdmDoubleCallLogPath().c_str());
}

}  // namespace

MOSKA_RIG_PART("mdm", install, remove);

namespace sim {

std::string MdmScenarioText(const Scenario &scenario)
{
    std::string out;
    for (const auto &section : scenario.sections) {
        if (section.name != "mdm" && section.name != "mtp_device")
            continue;
        if (section.name == "mtp_device" && !section.getBool("present", true))
            continue;
        out += "[" + section.name + "]\n";
        for (const auto &kv : section.entries)
            out += kv.first + " = " + kv.second + "\n";
    }
    return out;
}

}  // namespace sim
