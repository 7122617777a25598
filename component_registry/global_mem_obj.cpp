#include "component_registry/vl_global_mem_obj.h"

#include <memory>
#include <new>

#include "platform/kernel_handle.h"

// Objects made from one another by copy or assignment describe one mapping,
// so they share one record: a Destroy through any of them is then seen by all,
// and none goes on to unmap an address or close a handle value that the
// system has meanwhile given to another mapping. The record goes with the
// last object that holds it. Copies may live on different threads, hence the
// interlocked count and the claim of the view in Destroy.
struct GlobalMemRecord {
    HANDLE mapping;  // the file-mapping object
    void *view;      // where it is mapped in this process
    LONG holders;    // objects that hold this record
};

namespace {

void StoreError(unsigned long *error, unsigned long code)
{
    if (error != nullptr)
        *error = code;
}

// Null when the record cannot be allocated: the class never throws, and
// Create and Destroy report an object without a record instead.
GlobalMemRecord *NewRecord()
{
    return new (std::nothrow) GlobalMemRecord{nullptr, nullptr, 1};
}

GlobalMemRecord *Hold(GlobalMemRecord *record)
{
    InterlockedIncrement(&record->holders);
    return record;
}

void LetGo(GlobalMemRecord *record)
{
    if (record != nullptr && InterlockedDecrement(&record->holders) == 0)
        delete record;
}

bool IsShared(GlobalMemRecord *record)
{
    return InterlockedCompareExchange(&record->holders, 0, 0) > 1;
}

}  // namespace

CVLGlobalMemObj::CVLGlobalMemObj() : m_record(NewRecord())
{
}

CVLGlobalMemObj::CVLGlobalMemObj(const CVLGlobalMemObj &other)
    : m_record(other.m_record != nullptr ? Hold(other.m_record) : NewRecord())
{
}

CVLGlobalMemObj::~CVLGlobalMemObj()
{
    LetGo(m_record);
}

CVLGlobalMemObj &CVLGlobalMemObj::operator=(const CVLGlobalMemObj &other)
{
    if (m_record == other.m_record) {
        // The same object, or one that already shares the record. Two objects
        // without a record try once more to get one.
        if (m_record == nullptr)
            m_record = NewRecord();
        return *this;
    }
    // An object without a record describes no mapping: this one is then idle.
    GlobalMemRecord *next = other.m_record != nullptr ? Hold(other.m_record) : NewRecord();
    LetGo(m_record);
    m_record = next;
    return *this;
}

void *CVLGlobalMemObj::Create(unsigned long size, const char *name, int *alreadyExisted,
                              unsigned long *error)
{
    if (m_record == nullptr) {
        StoreError(error, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (size == 0) {
        StoreError(error, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The objects that share this record keep describing their mapping; the
    // new one gets a record of its own, taken only once it is mapped.
    std::unique_ptr<GlobalMemRecord> own;
    if (IsShared(m_record)) {
        own.reset(NewRecord());
        if (!own) {
            StoreError(error, ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }

    // The system sets ERROR_ALREADY_EXISTS on success when it opened an
    // existing block; clear it first so a stale code cannot be read as that.
    SetLastError(ERROR_SUCCESS);
    moska::KernelHandle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name));
    const DWORD created = GetLastError();
    if (mapping.get() == nullptr) {
        StoreError(error, created);
        return nullptr;
    }
    if (alreadyExisted != nullptr)
        *alreadyExisted = created == ERROR_ALREADY_EXISTS ? 1 : 0;

    void *view = MapViewOfFileEx(mapping.get(), FILE_MAP_WRITE, 0, 0, 0, nullptr);
    if (view == nullptr) {
        StoreError(error, GetLastError());
        return nullptr;
    }

    if (own) {
        LetGo(m_record);
        m_record = own.release();
    }
    m_record->mapping = mapping.release();
    m_record->view = view;
    return view;
}

int CVLGlobalMemObj::Destroy(unsigned long *error)
{
    if (m_record == nullptr) {
        StoreError(error, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Only what a successful Create stored is released, and only once among
    // the objects that share it: whoever takes the view releases it.
    void *view = InterlockedExchangePointer(&m_record->view, nullptr);
    if (view == nullptr) {
        StoreError(error, ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!UnmapViewOfFile(view)) {
        StoreError(error, GetLastError());
        InterlockedExchangePointer(&m_record->view, view);
        return 0;
    }
    CloseHandle(InterlockedExchangePointer(&m_record->mapping, nullptr));
    return 1;
}
