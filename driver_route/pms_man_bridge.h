#pragma once

#include <windows.h>

#include <cstdint>

namespace moska {

// The command block handed to the media service manager with every command.
// It lives in the bridge, so the manager sees the same address each time and
// the device number stays as the last per-device command left it.
struct PmsCommandBlock {
    int32_t deviceNumber;
    int32_t reserved;
};
static_assert(sizeof(PmsCommandBlock) == 8, "command block is 8 bytes");

// Results the bridge produces itself; every other value is the manager's.
enum : int32_t {
    PMS_E_NOT_LOADED = 134,  // no library or no entry point
    PMS_E_NO_ENTRY = 151,    // the library has no VLPmsManCommand1
    PMS_E_NOT_OPEN = 5376,   // the command needs Open first
};

// The manager's one entry point; the caller removes the arguments.
typedef int32_t(__cdecl *PmsManCommandFn)(int32_t command, PmsCommandBlock *block, intptr_t argument);

// Wraps VLPmsMan.dll. The destructor releases nothing: callers Close and
// Unload first (PmsManSession does that on every path).
class CPmsManBridge {
public:
    CPmsManBridge();
    virtual ~CPmsManBridge();

    int32_t Load();
    virtual int32_t LoadAndOpen();
    int32_t Unload();
    int32_t Open();
    int32_t Close();

    int32_t BeginQueries();
    int32_t EndQueries();
    int32_t GetDeviceCount(int32_t *count);
    int32_t GetDeviceInfo(int32_t n, void *block);
    int32_t GetUniqueId(int32_t n, void *uniqueId16);
    int32_t GetDevicePath(int32_t n, uint32_t *length, char *buffer);
    virtual int32_t Command210(int32_t n, int32_t a, int32_t b);
    virtual int32_t Command17(int32_t n, int32_t x, int32_t a, int32_t b);
    virtual int32_t Command46(int32_t n, int32_t a, int16_t s, int32_t c);

    const PmsCommandBlock &block() const { return block_; }
    bool isOpened() const { return opened_ != 0; }
    bool isLoaded() const { return module_ != nullptr; }

private:
    int32_t CheckReady() const;
    int32_t Send(int32_t command, intptr_t argument);
    int32_t SendFor(int32_t n, int32_t command, intptr_t argument);

    PmsCommandBlock block_;
    HMODULE module_;
    PmsManCommandFn entry_;
    int32_t opened_;
};

// Loads the manager the way the bridge does, but never from the current
// directory: the copy the process has already loaded, else the host's
// folder, then the system folders. Each success is one reference of the
// caller's own, to be given back with FreeLibrary.
HMODULE LoadMediaServiceManager();

// The folders LoadMediaServiceManager looks in for VLPmsMan.dll when the
// process has no copy loaded, in its order, each without a trailing
// backslash; the count written.
const size_t kManagerFolderCount = 3;
size_t MediaServiceManagerFolders(char (&folders)[kManagerFolderCount][MAX_PATH],
                                  size_t (&lengths)[kManagerFolderCount]);

}  // namespace moska
