#include "driver_route/pms_man_bridge.h"

#include <cstring>

namespace moska {
namespace {

const char kLibraryName[] = "VLPmsMan.dll";

enum : int32_t {
    kCmdOpen = 1,
    kCmdClose = 2,
    kCmdDeviceCount = 3,
    kCmdDeviceInfo = 6,
    kCmdCommand17 = 17,
    kCmdCommand46 = 46,
    kCmdCommand210 = 210,
    kCmdUniqueId = 225,
    kCmdDevicePath = 238,
    kCmdBeginQueries = 246,
    kCmdEndQueries = 247,
};

// Folder part of a module's (or the system's) path plus the library name, or
// false when it would not fit.
bool JoinFolder(const char *folder, size_t folderLength, char (&out)[MAX_PATH])
{
    size_t nameLength = sizeof kLibraryName - 1;
    bool needSlash = folderLength > 0 && folder[folderLength - 1] != '\\';
    if (folderLength + (needSlash ? 1 : 0) + nameLength + 1 > sizeof out)
        return false;
    std::memcpy(out, folder, folderLength);
    size_t at = folderLength;
    if (needSlash)
        out[at++] = '\\';
    std::memcpy(out + at, kLibraryName, nameLength + 1);
    return true;
}

HMODULE LoadFrom(const char *folder, size_t length)
{
    char path[MAX_PATH];
    if (length == 0 || !JoinFolder(folder, length, path))
        return nullptr;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    return LoadLibraryA(path);
}

}  // namespace

// The folders in the order LoadMediaServiceManager tries them: the host's
// folder, the system folder, the Windows folder. One that cannot be had is
// left out. Writes at most kManagerFolderCount folders and gives how many.
size_t MediaServiceManagerFolders(char (&folders)[kManagerFolderCount][MAX_PATH],
                                  size_t (&lengths)[kManagerFolderCount])
{
    size_t count = 0;
    DWORD n = GetModuleFileNameA(nullptr, folders[count], MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        if (char *slash = std::strrchr(folders[count], '\\')) {
            *slash = '\0';
            lengths[count] = static_cast<size_t>(slash - folders[count]);
            ++count;
        }
    }
    n = GetSystemDirectoryA(folders[count], MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        lengths[count++] = n;
    n = GetWindowsDirectoryA(folders[count], MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        lengths[count++] = n;
    return count;
}

// A bare-name LoadLibraryA also searches the current directory, so any folder
// the user happens to open could plant a VLPmsMan.dll in the host. The manager
// is therefore loaded by full path from the places it is installed, in the
// order of MediaServiceManagerFolders.
//
// A copy the host has already loaded comes first, as it would for a bare-name
// load: the host chose it, and a second copy from another folder would be a
// second manager in one process. GetModuleHandleEx takes a reference of the
// bridge's own, which Unload gives back; the host's stays the host's.
HMODULE LoadMediaServiceManager()
{
    HMODULE loaded = nullptr;
    if (GetModuleHandleExA(0, kLibraryName, &loaded) && loaded)
        return loaded;

    char folders[kManagerFolderCount][MAX_PATH];
    size_t lengths[kManagerFolderCount];
    const size_t count = MediaServiceManagerFolders(folders, lengths);
    for (size_t i = 0; i < count; ++i)
        if (HMODULE m = LoadFrom(folders[i], lengths[i]))
            return m;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

CPmsManBridge::CPmsManBridge() : block_{0, 0}, module_(nullptr), entry_(nullptr), opened_(0) {}

CPmsManBridge::~CPmsManBridge() = default;

int32_t CPmsManBridge::Load()
{
    module_ = nullptr;
    HMODULE m = LoadMediaServiceManager();
    if (!m)
        return PMS_E_NOT_LOADED;
    entry_ = reinterpret_cast<PmsManCommandFn>(
        reinterpret_cast<void *>(GetProcAddress(m, "VLPmsManCommand1")));
    if (!entry_) {
        FreeLibrary(m);
        return PMS_E_NO_ENTRY;
    }
    module_ = m;
    return 0;
}

int32_t CPmsManBridge::LoadAndOpen()
{
    int32_t r = Load();
    if (r != 0)
        return r;
    opened_ = 1;
    return Send(kCmdOpen, 0);
}

int32_t CPmsManBridge::Unload()
{
    if (module_) {
        FreeLibrary(module_);
        entry_ = nullptr;
        module_ = nullptr;
    }
    return 0;
}

int32_t CPmsManBridge::Open()
{
    if (!module_ || !entry_)
        return PMS_E_NOT_LOADED;
    opened_ = 1;
    return Send(kCmdOpen, 0);
}

int32_t CPmsManBridge::Close()
{
    if (entry_) {
        Send(kCmdClose, 0);
        opened_ = 0;
    }
    return 0;
}

int32_t CPmsManBridge::CheckReady() const
{
    if (!module_)
        return PMS_E_NOT_LOADED;
    if (!entry_)
        return PMS_E_NOT_LOADED;
    if (!opened_)
        return PMS_E_NOT_OPEN;
    return 0;
}

int32_t CPmsManBridge::Send(int32_t command, intptr_t argument)
{
    return entry_(command, &block_, argument);
}

int32_t CPmsManBridge::SendFor(int32_t n, int32_t command, intptr_t argument)
{
    if (int32_t r = CheckReady())
        return r;
    block_.deviceNumber = n;
    return Send(command, argument);
}

int32_t CPmsManBridge::BeginQueries()
{
    if (int32_t r = CheckReady())
        return r;
    return Send(kCmdBeginQueries, 0);
}

int32_t CPmsManBridge::EndQueries()
{
    if (int32_t r = CheckReady())
        return r;
    return Send(kCmdEndQueries, 0);
}

int32_t CPmsManBridge::GetDeviceCount(int32_t *count)
{
    if (int32_t r = CheckReady())
        return r;
    return Send(kCmdDeviceCount, reinterpret_cast<intptr_t>(count));
}

int32_t CPmsManBridge::GetDeviceInfo(int32_t n, void *block)
{
    return SendFor(n, kCmdDeviceInfo, reinterpret_cast<intptr_t>(block));
}

int32_t CPmsManBridge::GetUniqueId(int32_t n, void *uniqueId16)
{
    return SendFor(n, kCmdUniqueId, reinterpret_cast<intptr_t>(uniqueId16));
}

int32_t CPmsManBridge::GetDevicePath(int32_t n, uint32_t *length, char *buffer)
{
    struct {
        uint32_t *length;
        char *buffer;
    } pair = {length, buffer};
    static_assert(sizeof pair == 8, "the path pair is two 32-bit pointers");
    return SendFor(n, kCmdDevicePath, reinterpret_cast<intptr_t>(&pair));
}

int32_t CPmsManBridge::Command210(int32_t n, int32_t a, int32_t b)
{
    int32_t pair[2] = {a, b};
    return SendFor(n, kCmdCommand210, reinterpret_cast<intptr_t>(pair));
}

int32_t CPmsManBridge::Command17(int32_t n, int32_t, int32_t a, int32_t b)
{
    int32_t pair[2] = {a, b};
    return SendFor(n, kCmdCommand17, reinterpret_cast<intptr_t>(pair));
}

int32_t CPmsManBridge::Command46(int32_t n, int32_t a, int16_t s, int32_t c)
{
    struct {
        int32_t a;
        int16_t s;
        int16_t unused;
        int32_t c;
    } record;
    record.a = a;
    record.s = s;
    record.c = c;
    static_assert(sizeof record == 12, "command 46 record is 12 bytes");
    return SendFor(n, kCmdCommand46, reinterpret_cast<intptr_t>(&record));
}

}  // namespace moska
