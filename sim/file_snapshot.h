/* A scenario file as a double last read it, read again only when the file
 * has changed. The doubles look before every answer, so a scenario that the
 * rig or a test rewrites mid-run is seen at once, while an unchanged one
 * costs one attribute query instead of a read and a parse.
 *
 * A change shows as another size or write time. A rewrite of the same size
 * within one tick of the file system's clock keeps both, so while the write
 * time is recent the content itself is compared as well, the way git treats
 * racily clean files. Recent means within a tenth of a second (Linux file
 * times move in ticks of at most 10 ms), or two seconds where the write times
 * fall on whole seconds (file systems that keep seconds, or FAT's two).
 *
 * Header only, for the C and the C++ doubles alike. */
#ifndef SIM_FILE_SNAPSHOT_H
#define SIM_FILE_SNAPSHOT_H

#include <windows.h>

#include <stdlib.h>
#include <string.h>

typedef struct SimFileSnapshot {
    int held;       /* a first look has been taken */
    int readable;   /* the file existed and could be read at the last look */
    WIN32_FILE_ATTRIBUTE_DATA stamp;
    ULONGLONG readAt; /* system time, 100 ns units, when the content was read */
    char *data;     /* the content and a terminating NUL; NULL when not readable */
    DWORD size;
} SimFileSnapshot;

/* In file time units of 100 ns. */
#define SIM_SNAPSHOT_SECOND 10000000ull
#define SIM_SNAPSHOT_FINE_WINDOW (SIM_SNAPSHOT_SECOND / 10)
#define SIM_SNAPSHOT_COARSE_WINDOW (2 * SIM_SNAPSHOT_SECOND)

static inline ULONGLONG SimFileTimeValue(FILETIME t)
{
    return ((ULONGLONG)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

static inline ULONGLONG SimSystemTimeNow(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return SimFileTimeValue(now);
}

/* The whole file into a fresh NUL-terminated buffer; 0 when it cannot be read. */
static inline int SimReadWholeFile(const char *path, char **data, DWORD *size)
{
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD high = 0, length, done = 0;
    char *buffer;
    *data = NULL;
    *size = 0;
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    length = GetFileSize(f, &high);
    if (length == INVALID_FILE_SIZE || high != 0 || length > 64u * 1024 * 1024 ||
        !(buffer = (char *)malloc((size_t)length + 1))) {
        CloseHandle(f);
        return 0;
    }
    while (done < length) {
        DWORD got = 0;
        if (!ReadFile(f, buffer + done, length - done, &got, NULL) || got == 0)
            break;
        done += got;
    }
    CloseHandle(f);
    buffer[done] = '\0';
    *data = buffer;
    *size = done;
    return 1;
}

static inline void SimFileSnapshotFree(SimFileSnapshot *s)
{
    free(s->data);
    memset(s, 0, sizeof *s);
}

static inline int SimSameStamp(const WIN32_FILE_ATTRIBUTE_DATA *a, const WIN32_FILE_ATTRIBUTE_DATA *b)
{
    return a->nFileSizeHigh == b->nFileSizeHigh && a->nFileSizeLow == b->nFileSizeLow &&
           a->ftLastWriteTime.dwHighDateTime == b->ftLastWriteTime.dwHighDateTime &&
           a->ftLastWriteTime.dwLowDateTime == b->ftLastWriteTime.dwLowDateTime;
}

/* Brings the snapshot up to date with the file at path. Gives 1 when what it
 * holds changed (the first look always counts as a change), else 0. */
static inline int SimFileSnapshotRefresh(SimFileSnapshot *s, const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA stamp;
    int present = GetFileAttributesExA(path, GetFileExInfoStandard, &stamp) != 0;
    char *data = NULL;
    DWORD size = 0;
    int readable;

    if (s->held && !present && !s->readable)
        return 0;
    if (s->held && present && s->readable && SimSameStamp(&stamp, &s->stamp)) {
        ULONGLONG written = SimFileTimeValue(stamp.ftLastWriteTime);
        ULONGLONG window = written % SIM_SNAPSHOT_SECOND ? SIM_SNAPSHOT_FINE_WINDOW : SIM_SNAPSHOT_COARSE_WINDOW;
        if (s->readAt >= written + window)
            return 0;
        /* Recently written: only the content can tell. */
        readable = SimReadWholeFile(path, &data, &size);
        if (readable && size == s->size && memcmp(data, s->data, size) == 0) {
            free(data);
            s->readAt = SimSystemTimeNow();
            return 0;
        }
    } else {
        readable = present && SimReadWholeFile(path, &data, &size);
    }

    free(s->data);
    s->held = 1;
    s->readable = readable;
    s->stamp = stamp;
    s->data = readable ? data : NULL;
    s->size = readable ? size : 0;
    s->readAt = SimSystemTimeNow();
    return 1;
}

#endif
