#include "component_registry/loaded_library_list.h"

namespace moska::vl {

struct LoadedLibraryEntry {
    HMODULE library = nullptr;
    unsigned long long order = 0;  // when it was listed; the list is sorted by it
    LoadedLibraryEntry *next = nullptr;
};

namespace {

using CanUnloadNowFn = HRESULT(STDAPICALLTYPE *)();

// How several threads share the list:
// - Every entry is in one place only: its creator's hands until it is
//   listed, the list, or the hands of the one FreeUnusedLoadedLibraries call
//   that took it out of the list. Only its holder frees the load it holds,
//   so no load is lost or freed twice, however the calls interleave.
// - A library's code (DllGetClassObject, the factory, DllCanUnloadNow) runs
//   only on a thread that holds a load of it of its own: the creator's load,
//   or an entry it took out. The library stays mapped meanwhile, whatever
//   other threads free.
// - An entry is listed only once its object exists, so every entry a free
//   holds stands for an object made before it asks DllCanUnloadNow, and
//   S_OK then says that object is gone. An object made later, even while
//   the free runs, keeps its library loaded by a load of its own: its
//   creator's, then its entry's, which only a free that asks after the
//   object was made can release. No count of creations in flight is needed.
//   The answer is the library's own: one that says S_OK while its code still
//   runs on another thread (a last Release not yet returned) can be freed
//   under that thread.
// - The lock guards the list's links and counts only; it is never held
//   while a library's code runs, so a component that creates components or
//   frees unused libraries from inside its own entry points cannot deadlock.
// - One caller at a time sees the entries visited oldest first and those
//   kept back in their order; entries taken out by two frees at once go
//   back merged in the order they were listed.

// Entries linked oldest first.
struct Chain {
    LoadedLibraryEntry *head = nullptr;
    LoadedLibraryEntry *tail = nullptr;
    size_t count = 0;

    void Append(LoadedLibraryEntry *entry)
    {
        entry->next = nullptr;
        (tail ? tail->next : head) = entry;
        tail = entry;
        ++count;
    }
    LoadedLibraryEntry *TakeFirst()
    {
        LoadedLibraryEntry *entry = head;
        if (entry) {
            head = entry->next;
            if (!head)
                tail = nullptr;
            --count;
            entry->next = nullptr;
        }
        return entry;
    }
};

class ExclusiveHold {
public:
    explicit ExclusiveHold(SRWLOCK &lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveHold() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveHold(const ExclusiveHold &) = delete;
    ExclusiveHold &operator=(const ExclusiveHold &) = delete;

private:
    SRWLOCK &lock_;
};

class LoadedLibraryList {
public:
    constexpr LoadedLibraryList() = default;
    // With the module, the entries go without unloading what they name: by
    // then the process is ending or the host has stopped using its
    // components. No lock: no other thread runs the module's code any more.
    ~LoadedLibraryList()
    {
        while (LoadedLibraryEntry *entry = listed_.TakeFirst())
            delete entry;
    }
    LoadedLibraryList(const LoadedLibraryList &) = delete;
    LoadedLibraryList &operator=(const LoadedLibraryList &) = delete;

    void Add(LoadedLibraryEntry *entry)
    {
        ExclusiveHold hold(lock_);
        entry->order = nextOrder_++;
        listed_.Append(entry);
    }
    Chain TakeAll()
    {
        ExclusiveHold hold(lock_);
        Chain taken = listed_;
        listed_ = Chain();
        return taken;
    }
    // Merges `kept`, oldest first, with what was listed meanwhile.
    void PutBack(Chain kept)
    {
        ExclusiveHold hold(lock_);
        Chain merged;
        while (kept.head || listed_.head) {
            Chain &from = (!listed_.head || (kept.head && kept.head->order < listed_.head->order)) ? kept : listed_;
            merged.Append(from.TakeFirst());
        }
        listed_ = merged;
    }
    size_t Count()
    {
        AcquireSRWLockShared(&lock_);
        const size_t count = listed_.count;
        ReleaseSRWLockShared(&lock_);
        return count;
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    Chain listed_;
    unsigned long long nextOrder_ = 0;
};

LoadedLibraryList g_loadedLibraries;

}  // namespace

PendingLoadedLibrary::PendingLoadedLibrary() : entry_(new LoadedLibraryEntry) {}

PendingLoadedLibrary::~PendingLoadedLibrary() = default;

void PendingLoadedLibrary::List(HMODULE library)
{
    entry_->library = library;
    g_loadedLibraries.Add(entry_.release());
}

void FreeUnusedLoadedLibraries()
{
    Chain examined = g_loadedLibraries.TakeAll();
    Chain kept;
    while (LoadedLibraryEntry *entry = examined.TakeFirst()) {
        HMODULE library = entry->library;
        auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "DllCanUnloadNow")));
        if (!canUnloadNow || canUnloadNow() != S_OK || !FreeLibrary(library))
            kept.Append(entry);
        else
            delete entry;
    }
    g_loadedLibraries.PutBack(kept);
}

size_t LoadedLibraryCount()
{
    return g_loadedLibraries.Count();
}

}  // namespace moska::vl
