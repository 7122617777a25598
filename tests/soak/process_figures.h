#pragma once

// The two figures a leak shows in, open handles and private memory of this
// process, taken at fixed points of a long run. Each is taken twice: as the
// process asks the system for it (GetProcessHandleCount, PrivateUsage), and
// counted directly (this process's entries in the system handle table, the
// committed private regions of its address space), because Wine answers the
// first two with 0.

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <vector>

namespace soak {

struct ProcessFigures {
    DWORD handleCount = 0;     // GetProcessHandleCount
    long handleTable = -1;     // entries of this process in the system handle table; -1: unavailable
    SIZE_T privateUsage = 0;   // GetProcessMemoryInfo's PrivateUsage
    SIZE_T committedPrivate = 0;  // committed MEM_PRIVATE regions, by VirtualQuery
    long tlsInUse = 0;         // thread-local storage indexes taken, of the process's fixed supply
};

namespace detail {

// NtQuerySystemInformation(SystemHandleInformation): not in the SDK headers.
struct HandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};
typedef LONG(WINAPI *QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
const ULONG kSystemHandleInformation = 16;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

inline long CountOwnHandles()
{
    static auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return -1;
    static std::vector<char> buffer(1 << 16);
    LONG status;
    ULONG returned = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), ULONG(buffer.size()), &returned)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    const HandleTable *table = reinterpret_cast<const HandleTable *>(buffer.data());
    const USHORT self = static_cast<USHORT>(GetCurrentProcessId());
    long n = 0;
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].processId == self)
            ++n;
    return n;
}

inline SIZE_T CommittedPrivateBytes()
{
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char *address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += region.RegionSize;
        const char *next = static_cast<const char *>(region.BaseAddress) + region.RegionSize;
        if (next <= address)
            break;
        address = next;
    }
    return total;
}

// Takes every free index, counts them and gives them back.
inline long CountFreeTlsIndexes()
{
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(index);
    for (DWORD index : taken)
        TlsFree(index);
    return static_cast<long>(taken.size());
}

}  // namespace detail

// Windows gives a process 64 + 1024 indexes.
const long kTlsIndexes = 1088;

// True while at least one index is free: a module that needs one at load
// can still be loaded.
inline bool TlsIndexLeft()
{
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES)
        return false;
    TlsFree(index);
    return true;
}

inline ProcessFigures TakeFigures()
{
    ProcessFigures f;
    GetProcessHandleCount(GetCurrentProcess(), &f.handleCount);
    f.handleTable = detail::CountOwnHandles();
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                             sizeof counters))
        f.privateUsage = counters.PrivateUsage;
    f.committedPrivate = detail::CommittedPrivateBytes();
    f.tlsInUse = kTlsIndexes - detail::CountFreeTlsIndexes();
    return f;
}

inline void PrintHeader(const char *unit)
{
    std::printf("  %-6s %8s  %13s %13s  %17s %17s  %11s\n", "", unit, "handle count", "handle table",
                "PrivateUsage KiB", "committed KiB", "TLS in use");
}

inline void PrintFigures(const char *label, unsigned long done, const ProcessFigures &f)
{
    std::printf("  %-6s %8lu  %13lu %13ld  %17lu %17lu  %11ld\n", label, done,
                static_cast<unsigned long>(f.handleCount), f.handleTable,
                static_cast<unsigned long>(f.privateUsage / 1024), static_cast<unsigned long>(f.committedPrivate / 1024),
                f.tlsInUse);
}

inline long Delta(SIZE_T from, SIZE_T to) { return (static_cast<long>(to) - static_cast<long>(from)) / 1024; }

inline void PrintGrowth(const char *what, const ProcessFigures &from, const ProcessFigures &to)
{
    std::printf("  growth %s: handle count %+ld, handle table %+ld, PrivateUsage %+ld KiB, committed %+ld KiB, "
                "TLS indexes %+ld\n",
                what, static_cast<long>(to.handleCount) - static_cast<long>(from.handleCount),
                to.handleTable - from.handleTable, Delta(from.privateUsage, to.privateUsage),
                Delta(from.committedPrivate, to.committedPrivate), to.tlsInUse - from.tlsInUse);
}

}  // namespace soak
