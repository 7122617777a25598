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
 * Sections and keys are found as GetPrivateProfileString finds them (without
 * regard to case, the first of a name wins, values trimmed and unquoted), but
 * the file is read and parsed only when it has changed, not on every lookup:
 * otherwise the double, not the code under test, would be most of what a pass
 * costs.
 *
 * Between begin queries (246) and end queries (247) of one command block, the
 * caller sees the devices as they were at 246: device numbers and what each
 * answers stay put while the list is rewritten, as players come and go. A
 * device of that view that the rewritten list no longer has (none there has
 * its path) has been unplugged: commands for it answer 0x57, the manager's
 * "no such device". Failures set in [manager] hold at once, inside a query
 * too. Outside a query every command sees the list as it is now.
 *
 * Every command it receives is appended to VLPmsMan.log beside itself as one
 * line "<command> <device number in the block>", so tests can read the exact
 * sequence after the bridge has freed the library. The log stays open from
 * the first command until every session opened (command 1) has closed
 * (command 2), or the unload, so a command costs one write instead of an
 * open, a write and a close. Commands from several threads take turns. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim/file_snapshot.h"

typedef struct {
    int32_t deviceNumber;
    int32_t reserved;
} PmsCommandBlock;

/* --- the settings file, held in memory ----------------------------------- */

typedef struct {
    const char *name;
    const char *value; /* NULL for a line without '=' */
} IniEntry;

typedef struct {
    const char *name;
    IniEntry *entries;
    size_t count, capacity;
} IniSection;

typedef struct {
    char *text; /* the file's lines, cut into names and values in place */
    IniSection *sections;
    size_t count, capacity;
    const IniSection *manager;
    const IniSection **devices; /* devices[n - 1]: the first [device<n>] section */
    size_t deviceSlots;         /* entries of devices */
    int deviceCount;            /* consecutive devices from 1 that have a path */
} Settings;

static int Grow(void **items, size_t *capacity, size_t count, size_t size)
{
    size_t fresh;
    void *p;
    if (count < *capacity)
        return 1;
    fresh = *capacity ? *capacity * 2 : 8;
    p = realloc(*items, fresh * size);
    if (!p)
        return 0;
    *items = p;
    *capacity = fresh;
    return 1;
}

static int IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/* Quotes around a whole value are not part of it. */
static const char *Unquote(char *value, char *end)
{
    size_t n = (size_t)(end - value);
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
        value[n - 1] = '\0';
        return value + 1;
    }
    return value;
}

static int ParseLine(Settings *s, char *line, char *end)
{
    char *equals;
    IniSection *section;
    IniEntry *entry;
    while (line < end && IsSpace(*line))
        ++line;
    if (line == end)
        return 1;
    if (*line == '[') {
        /* Up to the last ']' on the line; without one the line is read as a key. */
        char *close = end;
        while (close > line + 1 && close[-1] != ']')
            --close;
        if (close > line + 1) {
            if (!Grow((void **)&s->sections, &s->capacity, s->count, sizeof *s->sections))
                return 0;
            close[-1] = '\0';
            section = &s->sections[s->count++];
            memset(section, 0, sizeof *section);
            section->name = line + 1;
            return 1;
        }
    }
    while (end > line && IsSpace(end[-1]))
        --end;
    *end = '\0';
    if (s->count == 0) { /* keys before any section belong to a nameless one */
        if (!Grow((void **)&s->sections, &s->capacity, s->count, sizeof *s->sections))
            return 0;
        section = &s->sections[s->count++];
        memset(section, 0, sizeof *section);
        section->name = "";
    }
    section = &s->sections[s->count - 1];
    if (!Grow((void **)&section->entries, &section->capacity, section->count, sizeof *section->entries))
        return 0;
    entry = &section->entries[section->count++];
    equals = memchr(line, '=', (size_t)(end - line));
    if (equals) {
        char *nameEnd = equals, *value = equals + 1;
        while (nameEnd > line && IsSpace(nameEnd[-1]))
            --nameEnd;
        *nameEnd = '\0';
        while (value < end && IsSpace(*value))
            ++value;
        entry->name = line;
        entry->value = Unquote(value, end);
    } else {
        /* A name without a value: found first, yet read as absent. */
        entry->name = line;
        entry->value = NULL;
    }
    return 1;
}

/* "device<n>" with n written without leading zeros, as the lookup by name
 * would spell it; 0 for any other name. */
static size_t DeviceNumberOf(const char *name)
{
    size_t n = 0;
    if (_strnicmp(name, "device", 6) != 0)
        return 0;
    name += 6;
    if (*name < '1' || *name > '9')
        return 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || n > 100000000)
            return 0;
        n = n * 10 + (size_t)(*name - '0');
    }
    return n;
}

/* The value of the first key of that name, NULL when there is none. */
static const char *Lookup(const IniSection *section, const char *key)
{
    size_t i;
    if (!section)
        return NULL;
    for (i = 0; i < section->count; ++i)
        if (_stricmp(section->entries[i].name, key) == 0)
            return section->entries[i].value;
    return NULL;
}

static void FreeSettings(Settings *s)
{
    size_t i;
    for (i = 0; i < s->count; ++i)
        free(s->sections[i].entries);
    free(s->sections);
    free(s->devices);
    free(s->text);
    memset(s, 0, sizeof *s);
}

/* An unreadable file, or one too large for memory, serves nothing. */
static void ParseSettings(Settings *s, const char *data, DWORD size)
{
    char *line, *end;
    size_t i;
    memset(s, 0, sizeof *s);
    if (!data)
        return;
    s->text = (char *)malloc((size_t)size + 1);
    if (!s->text)
        return;
    memcpy(s->text, data, size);
    s->text[size] = '\0';
    end = s->text + size;
    for (line = s->text; line < end;) {
        char *next = memchr(line, '\n', (size_t)(end - line));
        char *stop = next ? next : end;
        if (!ParseLine(s, line, stop)) {
            FreeSettings(s);
            return;
        }
        line = next ? next + 1 : end;
    }
    s->deviceSlots = s->count;
    s->devices = (const IniSection **)calloc(s->deviceSlots ? s->deviceSlots : 1, sizeof *s->devices);
    if (!s->devices) {
        FreeSettings(s);
        return;
    }
    for (i = 0; i < s->count; ++i) {
        const IniSection *section = &s->sections[i];
        size_t n = DeviceNumberOf(section->name);
        if (!s->manager && _stricmp(section->name, "manager") == 0)
            s->manager = section;
        if (n >= 1 && n <= s->deviceSlots && !s->devices[n - 1])
            s->devices[n - 1] = section;
    }
    while ((size_t)s->deviceCount < s->deviceSlots && Lookup(s->devices[s->deviceCount], "path"))
        ++s->deviceCount;
}

/* --- the double's state ------------------------------------------------- */

/* One parse of the settings file, shared by the commands that read it: the
 * current one, and each query that began while it was current. */
typedef struct {
    Settings settings;
    long holders; /* under g_lock */
} SharedSettings;

/* A query bracket: from begin queries (246) to end queries (247) or the close
 * (2), the caller of that command block walks the devices as they were at
 * 246, so the numbering does not shift under it when players come and go. */
typedef struct {
    const PmsCommandBlock *block;
    SharedSettings *view;
} Query;

static char g_folder[MAX_PATH];
static CRITICAL_SECTION g_lock;
static SimFileSnapshot g_file;
static SharedSettings *g_current; /* NULL: nothing could be read or held */
static const Settings g_none;
static Query *g_queries;
static size_t g_queryCount, g_queryCapacity;
static HANDLE g_log = INVALID_HANDLE_VALUE;
static long g_sessions; /* opens not yet closed, of every caller */

static void SideFile(const char *name, char *out, size_t size)
{
    snprintf(out, size, "%s\\%s", g_folder, name);
}

static void CloseLog(void)
{
    if (g_log != INVALID_HANDLE_VALUE)
        CloseHandle(g_log);
    g_log = INVALID_HANDLE_VALUE;
}

static void Record(int32_t command, const PmsCommandBlock *block)
{
    char line[64];
    DWORD written;
    if (g_log == INVALID_HANDLE_VALUE) {
        char path[MAX_PATH + 32];
        SideFile("VLPmsMan.log", path, sizeof path);
        g_log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
        if (g_log == INVALID_HANDLE_VALUE)
            return;
    }
    snprintf(line, sizeof line, "%ld %ld\r\n", (long)command, block ? (long)block->deviceNumber : -1L);
    WriteFile(g_log, line, (DWORD)strlen(line), &written, NULL);
}

static void LetGo(SharedSettings *shared)
{
    if (shared && --shared->holders == 0) {
        FreeSettings(&shared->settings);
        free(shared);
    }
}

static void Refresh(void)
{
    char ini[MAX_PATH + 32];
    SharedSettings *fresh;
    SideFile("VLPmsMan.ini", ini, sizeof ini);
    if (!SimFileSnapshotRefresh(&g_file, ini))
        return;
    fresh = (SharedSettings *)malloc(sizeof *fresh);
    if (fresh) {
        ParseSettings(&fresh->settings, g_file.data, g_file.size);
        fresh->holders = 1;
    }
    LetGo(g_current);
    g_current = fresh;
}

static const Settings *Current(void) { return g_current ? &g_current->settings : &g_none; }

static Query *QueryOf(const PmsCommandBlock *block)
{
    size_t i;
    for (i = 0; i < g_queryCount; ++i)
        if (g_queries[i].block == block)
            return &g_queries[i];
    return NULL;
}

static void EndQuery(const PmsCommandBlock *block)
{
    Query *q = QueryOf(block);
    if (!q)
        return;
    LetGo(q->view);
    *q = g_queries[--g_queryCount];
}

/* Without room to hold the view, the caller walks the current devices. */
static void BeginQuery(const PmsCommandBlock *block)
{
    EndQuery(block);
    if (!block || !g_current ||
        !Grow((void **)&g_queries, &g_queryCapacity, g_queryCount, sizeof *g_queries))
        return;
    g_queries[g_queryCount].block = block;
    g_queries[g_queryCount].view = g_current;
    ++g_current->holders;
    ++g_queryCount;
}

/* The section of device n: the indexed one for the numbers the settings
 * hold, found by name otherwise (a failure may name any device). */
static const IniSection *DeviceSection(const Settings *s, int32_t device)
{
    size_t i;
    if (device < 1)
        return NULL;
    if ((size_t)device <= s->deviceSlots)
        return s->devices[device - 1];
    for (i = 0; i < s->count; ++i)
        if (DeviceNumberOf(s->sections[i].name) == (size_t)device)
            return &s->sections[i];
    return NULL;
}

/* A value as GetPrivateProfileString would hand it to a buffer of size bytes. */
static void ReadText(const IniSection *section, const char *key, char *out, size_t size)
{
    const char *v = Lookup(section, key);
    size_t n = v ? strlen(v) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        memcpy(out, v, n);
    out[n] = '\0';
}

static unsigned long ReadNumber(const IniSection *section, const char *key, unsigned long fallback)
{
    char v[64];
    if (!Lookup(section, key))
        return fallback;
    ReadText(section, key, v, sizeof v);
    return strtoul(v, NULL, 0);
}

/* A device of a query's view that the current list no longer has (no device
 * there has its path) has been unplugged: the manager can no longer reach it. */
static int Gone(const Settings *view, const IniSection *section)
{
    const Settings *now = Current();
    const char *path = Lookup(section, "path");
    int n;
    if (view == now)
        return 0;
    for (n = 1; n <= now->deviceCount; ++n) {
        const char *other = Lookup(now->devices[n - 1], "path");
        if (path && other && _stricmp(path, other) == 0)
            return 0;
    }
    return 1;
}

/* A configured failure for this command: manager-wide first, then the
 * device's. A manager-wide one holds at once, also inside a query. */
static int Failure(const Settings *view, int32_t command, int32_t device, int32_t *result)
{
    char key[32];
    const IniSection *section;
    const Settings *now = Current();
    snprintf(key, sizeof key, "fail.%ld", (long)command);
    if (Lookup(now->manager, key)) {
        *result = (int32_t)ReadNumber(now->manager, key, 0);
        return 1;
    }
    section = DeviceSection(view, device);
    if (section && Lookup(section, key)) {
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

/* Device n of the settings s, or NULL when there is none or it has gone. */
static const IniSection *ServedDevice(const Settings *s, int32_t device)
{
    if (device < 1 || device > s->deviceCount)
        return NULL;
    return Gone(s, s->devices[device - 1]) ? NULL : s->devices[device - 1];
}

static int32_t Answer(const Settings *s, int32_t command, int32_t device, intptr_t argument)
{
    const IniSection *section;
    int32_t failed;
    if (Failure(s, command, device, &failed))
        return failed;

    switch (command) {
    case 1:   /* open */
    case 2:   /* close */
    case 246: /* begin queries */
    case 247: /* end queries */
        return 0;
    case 3:
        *(int32_t *)argument = (int32_t)ReadNumber(s->manager, "count", (unsigned long)s->deviceCount);
        return 0;
    case 6: {
        uint8_t *info = (uint8_t *)argument;
        uint32_t v;
        if (!(section = ServedDevice(s, device)))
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
        if (!(section = ServedDevice(s, device)))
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
        if (!(section = ServedDevice(s, device)))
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

/* Callers on several threads (several hosts' passes at once) take turns: one
 * command at a time, each against the settings of its own query. */
__declspec(dllexport) int32_t __cdecl VLPmsManCommand1(int32_t command, PmsCommandBlock *block,
                                                        intptr_t argument)
{
    int32_t result;
    const Query *query;
    EnterCriticalSection(&g_lock);
    Record(command, block);
    Refresh();
    query = QueryOf(block);
    result = Answer(query ? &query->view->settings : Current(), command, block ? block->deviceNumber : 0,
                    argument);
    if (command == 1)
        ++g_sessions;
    if (command == 246 && result == 0)
        BeginQuery(block);
    if (command == 247 || command == 2)
        EndQuery(block);
    /* Every session is over: let go of the log until the next one. */
    if (command == 2 && (g_sessions == 0 || --g_sessions == 0))
        CloseLog();
    LeaveCriticalSection(&g_lock);
    return result;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        char *slash;
        DWORD n = GetModuleFileNameA(instance, g_folder, sizeof g_folder);
        if (n == 0 || n >= sizeof g_folder)
            g_folder[0] = '\0';
        slash = strrchr(g_folder, '\\');
        if (slash)
            *slash = '\0';
        InitializeCriticalSection(&g_lock);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        CloseLog();
        if (!reserved) { /* freed by FreeLibrary, not at process exit */
            while (g_queryCount)
                EndQuery(g_queries[0].block);
            free(g_queries);
            g_queries = NULL;
            g_queryCapacity = 0;
            LetGo(g_current);
            g_current = NULL;
            g_sessions = 0;
            SimFileSnapshotFree(&g_file);
            DeleteCriticalSection(&g_lock);
        }
    }
    return TRUE;
}
