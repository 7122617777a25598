/* VLPmsMan.dll double: the player maker's media service manager as far as the
 * plug-in relies on it.
 *
 * It reads its devices from VLPmsMan.ini beside itself (written by the rig):
 *
 *   [manager]
 *   count = 2            ; what command 3 reports (default: number of devices)
 *   fail.<command> = R   ; command fails with result R for every device
 *   [device1]            ; devices are numbered from 1
 *   path = \\?\usb#...   ; what command 238 reports
 *   length = N           ; length reported by the first 238 call (default: path length)
 *   length2 = N          ; length reported after the second 238 call (default: path length)
 *   firmware = 0x01020304
 *   uniqueid = 000102...0f (32 hex digits)
 *   fail.<command> = R   ; this device only
 *
 * Every command it receives is appended to VLPmsMan.log beside itself as one
 * line "<command> <device number in the block>", so tests can read the exact
 * sequence after the bridge has freed the library. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    int32_t deviceNumber;
    int32_t reserved;
} PmsCommandBlock;

static char g_folder[MAX_PATH];

static void SideFile(const char *name, char *out, size_t size)
{
    snprintf(out, size, "%s\\%s", g_folder, name);
}

static void Record(int32_t command, const PmsCommandBlock *block)
{
    char path[MAX_PATH + 32];
    char line[64];
    DWORD written;
    HANDLE f;
    SideFile("VLPmsMan.log", path, sizeof path);
    f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return;
    snprintf(line, sizeof line, "%ld %ld\r\n", (long)command, block ? (long)block->deviceNumber : -1L);
    WriteFile(f, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(f);
}

static void ReadText(const char *section, const char *key, char *out, DWORD size)
{
    char ini[MAX_PATH + 32];
    SideFile("VLPmsMan.ini", ini, sizeof ini);
    GetPrivateProfileStringA(section, key, "", out, size, ini);
}

static int HasKey(const char *section, const char *key)
{
    char v[64];
    char ini[MAX_PATH + 32];
    SideFile("VLPmsMan.ini", ini, sizeof ini);
    GetPrivateProfileStringA(section, key, "\x01", v, sizeof v, ini);
    return !(v[0] == '\x01' && v[1] == '\0');
}

static unsigned long ReadNumber(const char *section, const char *key, unsigned long fallback)
{
    char v[64];
    if (!HasKey(section, key))
        return fallback;
    ReadText(section, key, v, sizeof v);
    return strtoul(v, NULL, 0);
}

static int DeviceCount(void)
{
    char section[32];
    int n = 0;
    for (;;) {
        snprintf(section, sizeof section, "device%d", n + 1);
        if (!HasKey(section, "path"))
            return n;
        ++n;
    }
}

/* A configured failure for this command: manager-wide first, then the device's. */
static int Failure(int32_t command, int32_t device, int32_t *result)
{
    char key[32], section[32];
    snprintf(key, sizeof key, "fail.%ld", (long)command);
    if (HasKey("manager", key)) {
        *result = (int32_t)ReadNumber("manager", key, 0);
        return 1;
    }
    snprintf(section, sizeof section, "device%ld", (long)device);
    if (device > 0 && HasKey(section, key)) {
        *result = (int32_t)ReadNumber(section, key, 0);
        return 1;
    }
    return 0;
}

static int HexNibble(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

#define RESULT_NO_DEVICE 0x57 /* the manager's own "no such device" */

__declspec(dllexport) int32_t __cdecl VLPmsManCommand1(int32_t command, PmsCommandBlock *block,
                                                        intptr_t argument)
{
    int32_t device = block ? block->deviceNumber : 0;
    int32_t failed;
    char section[32];
    Record(command, block);
    if (Failure(command, device, &failed))
        return failed;
    snprintf(section, sizeof section, "device%ld", (long)device);

    switch (command) {
    case 1:   /* open */
    case 2:   /* close */
    case 246: /* begin queries */
    case 247: /* end queries */
        return 0;
    case 3:
        *(int32_t *)argument = (int32_t)ReadNumber("manager", "count", (unsigned long)DeviceCount());
        return 0;
    case 6: {
        uint8_t *info = (uint8_t *)argument;
        uint32_t v;
        if (device < 1 || device > DeviceCount())
            return RESULT_NO_DEVICE;
        v = (uint32_t)ReadNumber(section, "firmware", 0);
        memset(info, 0, 60);
        info[16] = (uint8_t)v;
        info[17] = (uint8_t)(v >> 8);
        info[18] = (uint8_t)(v >> 16);
        info[19] = (uint8_t)(v >> 24);
        return 0;
    }
    case 225: {
        uint8_t *id = (uint8_t *)argument;
        char hex[64];
        int i;
        if (device < 1 || device > DeviceCount())
            return RESULT_NO_DEVICE;
        ReadText(section, "uniqueid", hex, sizeof hex);
        for (i = 0; i < 16; ++i)
            id[i] = (hex[2 * i] && hex[2 * i + 1])
                        ? (uint8_t)(HexNibble(hex[2 * i]) * 16 + HexNibble(hex[2 * i + 1]))
                        : 0;
        return 0;
    }
    case 238: {
        struct {
            uint32_t *length;
            char *buffer;
        } *pair = (void *)argument;
        char path[1024];
        uint32_t actual;
        if (device < 1 || device > DeviceCount())
            return RESULT_NO_DEVICE;
        ReadText(section, "path", path, sizeof path);
        actual = (uint32_t)strlen(path);
        if (!pair->buffer) {
            *pair->length = (uint32_t)ReadNumber(section, "length", actual);
            return 0;
        }
        /* Never more than the caller said its buffer holds. */
        memcpy(pair->buffer, path, *pair->length < actual ? *pair->length : actual);
        *pair->length = (uint32_t)ReadNumber(section, "length2", actual);
        return 0;
    }
    default:
        return RESULT_NO_DEVICE;
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char *slash;
        DWORD n = GetModuleFileNameA(instance, g_folder, sizeof g_folder);
        if (n == 0 || n >= sizeof g_folder)
            g_folder[0] = '\0';
        slash = strrchr(g_folder, '\\');
        if (slash)
            *slash = '\0';
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
