/*
 * Counts players by making the platform calls directly, along two independent routes. The first
 * maps present device interfaces to instance IDs, then asks the driver manager for its device
 * paths and looks them up in that map. The second authenticates to the media device manager and
 * then walks the devices it enumerates. A failed step shows up as a lower count or zero, not as an
 * error. Some buffers are static and keep their size from one run to the next.
 */
#include "tests/bench/direct_calls.h"

#include <windows.h>
#include <bcrypt.h>
#include <cfgmgr32.h>
#include <objbase.h>
#include <setupapi.h>
#include <wincrypt.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "mtp_route/wmdm_interfaces.h"

namespace bench {
namespace {

using namespace moska;

const GUID kPlayerClass = {0x3c8d1e5a, 0x92f4, 0x4b67, {0xa0, 0xd3, 0x5e, 0x6f, 0x7b, 0x8c, 0x9d, 0x01}};

// The hardware IDs the plug-in knows, lower case: the baseline only needs to
// know which devices it would go on to ask about.
const char *const kKnownHardwareIds[] = {
    "usb\\vid_0f3a&pid_4100", "1394\\vantrel_technology_ltd.&orven_cantor_3",
    "usb\\vid_0f3a&pid_4101", "1394\\vantrel_technology_ltd.&orven_cantor_lumo",
    "usb\\vid_0f3a&pid_4108", "usb\\vid_0f3a&pid_410b",
    "usb\\vid_0f3a&pid_4109", "usb\\vid_0f3a&pid_4110",
    "usb\\vid_0f3a&pid_411b", "usb\\vid_0f3a&pid_411e",
    "usb\\vid_0f3a&pid_411d", "usb\\vid_0f3a&pid_4136",
};

// Takes a copy and returns it changed, so callers can pass temporaries. Both interface paths and
// hardware IDs go through here before they are compared.
std::string Lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char above 127 would give.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool KnownHardwareId(const std::string &instanceId)
{
    // The part before the second backslash is the hardware ID: USB\VID_0F3A&PID_4100\0001 becomes
    // usb\vid_0f3a&pid_4100 and matches. An ID with fewer than two backslashes is rejected.
    std::string::size_type first = instanceId.find('\\');
    if (first == std::string::npos)
        return false;
    std::string::size_type second = instanceId.find('\\', first + 1);
    if (second == std::string::npos)
        return false;
    std::string key = Lower(instanceId.substr(0, second));
    for (const char *id : kKnownHardwareIds)
        if (key == id)
            return true;
    return false;
}

// --- driver route -----------------------------------------------------------

// Interface path (lower case) to device instance ID.
std::unordered_map<std::string, std::string> WalkInterfaces()
{
    std::unordered_map<std::string, std::string> found;
    HDEVINFO set = SetupDiGetClassDevsA(&kPlayerClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    static std::vector<char> detailBuffer(1024), idBuffer(512);
    SP_DEVICE_INTERFACE_DATA iface{};
    // The setup functions check this size field to tell the structure's layout, so it must be set
    // before the first call.
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kPlayerClass, i, &iface); ++i) {
        DWORD required = 0;
        // With no buffer this call is expected to fail; it is made for the size it leaves in
        // required.
        SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);
        if (detailBuffer.size() < required)
            detailBuffer.resize(required);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(detailBuffer.data());
        // This is the size of the fixed structure, not of the buffer behind it, whose length goes
        // in as an argument below.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, &device))
            break;
        ULONG length = 0;
        if (CM_Get_Device_ID_Size(&length, device.DevInst, 0) != CR_SUCCESS)
            break;
        // The reported length leaves out the terminating zero, hence the extra byte.
        if (idBuffer.size() < length + 1)
            idBuffer.resize(length + 1);
        if (CM_Get_Device_IDA(device.DevInst, idBuffer.data(), ULONG(idBuffer.size()), 0) != CR_SUCCESS)
            break;
        // The key is lower case because DriverRoute looks paths up in lower case. If a path turned
        // up twice, emplace would keep the first instance ID.
        found.emplace(Lower(detail->DevicePath), idBuffer.data());
    }
    // Reached after a break as well, so the list is released and the entries gathered so far are
    // still returned.
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Passed to each manager command. The device number stays 0 for the calls made before the device
// loop and is set to the current device inside it.
struct PmsBlock {
    int32_t deviceNumber;
    int32_t reserved;
};
// The third argument is an integer wide enough for a pointer: depending on the command it carries
// an address or 0.
typedef int32_t(__cdecl *PmsCommand)(int32_t, PmsBlock *, intptr_t);

// Tells whether the value could be read; the value itself is not handed back. Data longer than
// four bytes makes the query fail, so that also gives false.
bool ReadDword(const char *subkey, const char *name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0, size = sizeof value;
    LONG r = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

void ProbeLanguage()
{
    // Tried in this order until one subkey holds the value. The format pads to four digits, so 0
    // looks under 0000 and 1028 under 1028.
    static const int kIds[] = {0,    1028, 2052, 1030, 1043, 1033, 1035, 1036, 1031, 1040,
                               1041, 1042, 1044, 1045, 1046, 2070, 1049, 1034, 1053, 1054};
    for (int id : kIds) {
        char subkey[128];
        std::snprintf(subkey, sizeof subkey, "Software\\Vantrel Tech\\Software Installed\\Cantor Drivers\\%04d", id);
        if (ReadDword(subkey, "LanguageID"))
            return;
    }
}

void ReadDriverVersion()
{
    for (const char *file : {"vlpdusb.sys", "vlpd1394.sys"}) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return;
        char folder[261] = {};
        DWORD size = sizeof folder;
        LONG r = RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE *>(folder), &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS)
            return;
        // Registry strings need not be stored with a terminator, so the last byte is forced to
        // zero before strstr reads the buffer.
        folder[260] = 0;
        char *at = std::strstr(folder, "Program Files");
        if (!at)
            return;
        // "Program Files" is 13 characters long, so this cuts off whatever follows it: C:\Program
        // Files (x86) becomes C:\Program Files. The two candidate paths below are then built from
        // the same stem.
        at[13] = 0;
        std::string a = std::string(folder) + "\\Vantrel\\Cantor 3 Drivers\\" + file;
        std::string b = std::string(folder) + " (x86)\\Vantrel\\Cantor 3 Drivers\\" + file;
        DWORD handle = 0;
        DWORD versionSize = GetFileVersionInfoSizeA(a.c_str(), &handle);
        const std::string *path = &a;
        // A size of zero means no version data was found at the first path, so the (x86) folder is
        // tried before moving on to the next driver file.
        if (versionSize == 0) {
            versionSize = GetFileVersionInfoSizeA(b.c_str(), &handle);
            path = &b;
        }
        if (versionSize == 0)
            continue;
        std::vector<BYTE> data(versionSize);
        if (GetFileVersionInfoA(path->c_str(), 0, versionSize, data.data())) {
            VS_FIXEDFILEINFO *fixed = nullptr;
            UINT fixedSize = 0;
            VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &fixedSize);
        }
        // The first file with version data ends the search; the message below is reached when
        // neither file has any in either folder.
        return;
    }
    OutputDebugStringA("CMOSKA::getDriverVersion fail!!!\n");
}

int DriverRoute(const std::unordered_map<std::string, std::string> &interfaces)
{
    // A copy the host has already loaded is the one to use, so any loader
    // that respects the host asks for it first; else the manager is loaded
    // where it is installed, by its full path: no search.
    HMODULE module = nullptr;
    // With flags of 0 this call adds a reference to the module, as LoadLibraryA does, so the
    // single FreeLibrary at the end balances both ways of getting it.
    if (!GetModuleHandleExA(0, "VLPmsMan.dll", &module) || !module) {
        char library[MAX_PATH + 16];
        UINT folder = GetSystemDirectoryA(library, MAX_PATH);
        // A result of MAX_PATH or more is the size needed, not a length written. The 16 spare
        // bytes in the buffer hold the 13-character file name with its backslash, plus the
        // terminator.
        if (folder == 0 || folder >= MAX_PATH)
            return 0;
        std::strcpy(library + folder, "\\VLPmsMan.dll");
        module = LoadLibraryA(library);
    }
    if (!module)
        return 0;
    // Going through a plain function pointer type avoids a compiler warning about mismatched
    // signatures. A missing export stays null and is tested before the first call.
    auto command =
        reinterpret_cast<PmsCommand>(reinterpret_cast<void (*)()>(GetProcAddress(module, "VLPmsManCommand1")));
    int players = 0;
    PmsBlock block{0, 0};
    if (command && command(1, &block, 0) == 0) {
        command(246, &block, 0);
        int32_t count = 0;
        if (command(3, &block, reinterpret_cast<intptr_t>(&count)) == 0) {
            ProbeLanguage();
            std::vector<char> path;
            // Device numbers run from 1 to count inclusive. A device that fails a step is skipped
            // and the loop goes on with the next one.
            for (int32_t n = 1; n <= count; ++n) {
                struct {
                    uint32_t *length;
                    char *buffer;
                } pair;
                uint32_t length = 0;
                pair.length = &length;
                pair.buffer = nullptr;
                block.deviceNumber = n;
                // The path is fetched in two calls: this one passes a null buffer to learn the
                // length, the next passes a buffer one byte larger.
                if (command(238, &block, reinterpret_cast<intptr_t>(&pair)) != 0)
                    continue;
                path.assign(length + 1, 0);
                pair.buffer = path.data();
                if (command(238, &block, reinterpret_cast<intptr_t>(&pair)) != 0)
                    continue;
                // The second call may change length, so the index is clamped: with a 41-byte
                // buffer, a length of 40 ends the text at 40, and a length of 60 does too.
                path[length < path.size() ? length : path.size() - 1] = 0;
                // A path that the interface walk did not find, or whose hardware ID is not in the
                // list, is left out of the count.
                auto match = interfaces.find(Lower(path.data()));
                if (match == interfaces.end() || !KnownHardwareId(match->second))
                    continue;
                uint8_t info[60];
                if (command(6, &block, reinterpret_cast<intptr_t>(info)) != 0)
                    continue;
                uint8_t uniqueId[16];
                if (command(225, &block, reinterpret_cast<intptr_t>(uniqueId)) != 0)
                    continue;
                ReadDriverVersion();
                ++players;
            }
        }
        // These two calls follow whenever command 1 returned 0, even if the count could not be
        // read, and come before the library is released.
        command(247, &block, 0);
        command(2, &block, 0);
    }
    FreeLibrary(module);
    return players;
}

// --- media-device-manager route ---------------------------------------------

bool DeviceManagerVersionOk()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    char path[MAX_PATH];
    // The 16 characters held back leave room for the 11-character suffix and its terminator.
    UINT n = GetSystemDirectoryA(path, MAX_PATH - 16);
    if (n == 0 || n >= MAX_PATH - 16)
        return false;
    std::strcpy(path + n, "\\mswmdm.dll");
    static std::vector<BYTE> data(4096);
    if (!GetFileVersionInfoA(path, 0, DWORD(data.size()), data.data()))
        return false;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    // The major version is the high word: 0x000A0000 shifted right by 16 gives 10, which passes,
    // while a 9.x file fails.
    return VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &size) && fixed &&
           (fixed->dwProductVersionMS >> 16) >= 10;
}

bool ReadSealed(HKEY key, const char *name, std::vector<BYTE> *plain)
{
    DWORD type = 0, size = 0;
    // The first query passes no buffer and yields the size, which the second query then fills. An
    // empty value is treated as absent.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return false;
    std::vector<BYTE> sealed(size);
    if (RegQueryValueExA(key, name, nullptr, &type, sealed.data(), &size) != ERROR_SUCCESS)
        return false;
    DATA_BLOB in{size, sealed.data()}, out{0, nullptr};
    // The flag makes decryption fail instead of showing a prompt, which would stall an unattended
    // run.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    plain->assign(out.pbData, out.pbData + out.cbData);
    // The system allocated this block, so it goes back through LocalFree. It is cleared first,
    // since freeing alone would leave the plain bytes in the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

// Hashes the parts one after another, as if they were a single buffer, so their order is part of
// the result. The provider must have been opened with the HMAC flag for the key to take effect,
// and the output size matches SHA-256.
bool Hmac(BCRYPT_ALG_HANDLE alg, const std::vector<BYTE> &key, const std::vector<const std::vector<BYTE> *> &parts,
          BYTE (&out)[32])
{
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(alg, &hash, nullptr, 0, const_cast<PUCHAR>(key.data()), ULONG(key.size()), 0) < 0)
        return false;
    bool ok = true;
    // After a failure the remaining parts are skipped, but the hash object is still destroyed
    // below.
    for (const std::vector<BYTE> *part : parts)
        ok = ok && BCryptHashData(hash, const_cast<PUCHAR>(part->data()), ULONG(part->size()), 0) >= 0;
    ok = ok && BCryptFinishHash(hash, out, 32, 0) >= 0;
    BCryptDestroyHash(hash);
    return ok;
}

// Runs a two-step exchange: send the certificate and a nonce, check the manager's answer against
// the shared secret, then send a proof of the same secret. Call it before asking for the manager
// interfaces, as MdmRoute does.
bool Authenticate(IComponentAuthenticate *auth)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Vantrel Tech\\MOSKA\\Device Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> certificate, secret;
    bool have = ReadSealed(key, "Certificate", &certificate) && ReadSealed(key, "Key Material", &secret);
    RegCloseKey(key);
    if (!have)
        return false;
    DWORD *protocols = nullptr, protocolCount = 0;
    HRESULT hr = auth->SACGetProtocols(&protocols, &protocolCount);
    // Freed before the result is tested so that the failure path needs no cleanup of its own;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(protocols);
    if (FAILED(hr))
        return false;

    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        return false;
    std::vector<BYTE> appNonce(32), dmNonce(32);
    BCryptGenRandom(nullptr, appNonce.data(), 32, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The layout is a 4-byte tag, a 4-byte type, a 4-byte length, the certificate and the 32-byte
    // nonce. A 100-byte certificate gives 144 bytes, with the nonce at offset 112.
    std::vector<BYTE> hello(12 + certificate.size() + 32);
    std::memcpy(hello.data(), "MSAC", 4);
    const uint32_t type = 2, length = uint32_t(certificate.size());
    std::memcpy(&hello[4], &type, 4);
    std::memcpy(&hello[8], &length, 4);
    std::memcpy(&hello[12], certificate.data(), certificate.size());
    std::memcpy(&hello[12 + certificate.size()], appNonce.data(), 32);
    BYTE *challenge = nullptr;
    DWORD challengeSize = 0;
    // A reply of 68 bytes is 4 leading bytes, the 32-byte nonce at offset 4 and the 32-byte MAC at
    // offset 36. Other sizes are refused before those offsets are read.
    bool ok = SUCCEEDED(auth->SACAuth(2, 0, hello.data(), DWORD(hello.size()), &challenge, &challengeSize)) &&
              challenge && challengeSize == 68;
    if (ok) {
        std::memcpy(dmNonce.data(), challenge + 4, 32);
        // The length of 7 leaves the string's terminating zero out of the MAC input.
        const std::vector<BYTE> dmLabel(reinterpret_cast<const BYTE *>("MSAC-DM"),
                                        reinterpret_cast<const BYTE *>("MSAC-DM") + 7);
        const std::vector<BYTE> apLabel(reinterpret_cast<const BYTE *>("MSAC-AP"),
                                        reinterpret_cast<const BYTE *>("MSAC-AP") + 7);
        BYTE expected[32], proof[32];
        // The two MACs differ in label and in the order of the nonces. The proof is computed only
        // once the manager's own MAC has matched.
        ok = Hmac(alg, secret, {&dmLabel, &appNonce, &dmNonce, &certificate}, expected) &&
             std::memcmp(expected, challenge + 36, 32) == 0 &&
             Hmac(alg, secret, {&apLabel, &dmNonce, &appNonce, &certificate}, proof);
        if (ok) {
            BYTE response[36];
            std::memcpy(response, "MSAC", 4);
            std::memcpy(response + 4, proof, 32);
            BYTE *done = nullptr;
            DWORD doneSize = 0;
            ok = SUCCEEDED(auth->SACAuth(2, 1, response, sizeof response, &done, &doneSize));
            CoTaskMemFree(done);
        }
    }
    CoTaskMemFree(challenge);
    BCryptCloseAlgorithmProvider(alg, 0);
    SecureZeroMemory(secret.data(), secret.size());
    return ok;
}

int WalkDevices(IWMDeviceManager2 *manager)
{
    static std::vector<BYTE> response(32799);
    manager->Reinitialize();
    IWMDMEnumDevice *devices = nullptr;
    if (FAILED(manager->EnumDevices2(&devices)) || !devices)
        return 0;
    int players = 0;
    IWMDMDevice *device = nullptr;
    ULONG fetched = 0;
    // Devices are fetched one at a time, and the loop ends when Next returns something other than
    // S_OK, as it does at the end of the list.
    while (devices->Next(1, &device, &fetched) == S_OK && device) {
        IWMDMDevice3 *device3 = nullptr;
        DWORD type = 0;
        if (SUCCEEDED(device->QueryInterface(IID_IWMDMDevice3, reinterpret_cast<void **>(&device3))) && device3 &&
            SUCCEEDED(device3->GetType(&type)) && (type & WMDM_DEVICE_TYPE_STORAGE)) {
            BYTE command[35] = {0x01, 0x10};  // GetDeviceInfo
            command[26] = 1;                   // data from the device follows
            // Goes in as the capacity of the response buffer. The command's result is not tested:
            // whether the device counts depends on the firmware property below.
            DWORD size = DWORD(response.size());
            device3->DeviceIoControl(IOCTL_MTP_CUSTOM_COMMAND, command, sizeof command, response.data(), &size);
            PROPVARIANT firmware;
            PropVariantInit(&firmware);
            if (SUCCEEDED(device3->GetProperty(L"WMDM/DeviceFirmwareVersion", &firmware))) {
                wchar_t manufacturer[260] = {};
                device3->GetManufacturer(manufacturer, 260);
                DWORD version = 0;
                device3->GetVersion(&version);
                PROPVARIANT model;
                PropVariantInit(&model);
                device3->GetProperty(L"WMDM/DeviceModelName", &model);
                // Clearing is valid even if the property could not be read, because
                // PropVariantInit left the variant empty.
                PropVariantClear(&model);
                ++players;
            }
            PropVariantClear(&firmware);
        }
        if (device3)
            device3->Release();
        device->Release();
        // Reset so that the loop condition cannot take the released pointer for a new device.
        device = nullptr;
    }
    devices->Release();
    return players;
}

int MdmRoute()
{
    HRESULT com = CoInitialize(nullptr);
    int players = 0;
    if (DeviceManagerVersionOk()) {
        IComponentAuthenticate *auth = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_MediaDevMgr, nullptr, CLSCTX_ALL, IID_IComponentAuthenticate,
                                       reinterpret_cast<void **>(&auth))) &&
            auth) {
            // The manager interfaces are requested from the same object that was authenticated,
            // and only after that succeeded.
            if (Authenticate(auth)) {
                IWMDeviceManager *manager = nullptr;
                IWMDeviceManager2 *manager2 = nullptr;
                if (SUCCEEDED(auth->QueryInterface(IID_IWMDeviceManager, reinterpret_cast<void **>(&manager))) &&
                    manager &&
                    SUCCEEDED(manager->QueryInterface(IID_IWMDeviceManager2, reinterpret_cast<void **>(&manager2))) &&
                    manager2)
                    players = WalkDevices(manager2);
                // Tested separately because the chain above can stop after the first interface was
                // obtained.
                if (manager2)
                    manager2->Release();
                if (manager)
                    manager->Release();
            }
            auth->Release();
        }
    }
    // S_FALSE means COM was already initialised on this thread, but it still adds a count that
    // must be undone. A failed CoInitialize adds none, so it must not be balanced.
    if (com == S_OK || com == S_FALSE)
        CoUninitialize();
    return players;
}

}  // namespace

DirectCounts RunDirectCalls()
{
    DirectCounts counts;
    std::unordered_map<std::string, std::string> interfaces = WalkInterfaces();
    // Without a present interface no path could match, so the driver manager is not loaded at all.
    // The device manager route runs either way.
    if (!interfaces.empty())
        counts.driverPlayers = DriverRoute(interfaces);
    counts.mtpPlayers = MdmRoute();
    return counts;
}

}  // namespace bench
