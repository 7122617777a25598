#include "component_registry/vl_global_mem_obj.h"

#include <new>

#include "component_registry/global_mem_obj_mapping_handle.h"

namespace {

void StoreError(unsigned long *error, unsigned long code)
{
    if (error != nullptr)
        *error = code;
}

}  // namespace

// A record that cannot be allocated leaves the object unusable; Create and
// Destroy report that instead of failing here, since the class never throws.
CVLGlobalMemObj::CVLGlobalMemObj() : m_record(new (std::nothrow) GlobalMemRecord{nullptr, nullptr})
{
}

CVLGlobalMemObj::CVLGlobalMemObj(const CVLGlobalMemObj &other)
    : m_record(new (std::nothrow) GlobalMemRecord{nullptr, nullptr})
{
    if (m_record != nullptr && other.m_record != nullptr)
        *m_record = *other.m_record;
}

CVLGlobalMemObj::~CVLGlobalMemObj()
{
    delete m_record;
}

// Copying the fields rather than the record pointer keeps one owner per
// record: each is freed once, by its own object, and none is orphaned.
CVLGlobalMemObj &CVLGlobalMemObj::operator=(const CVLGlobalMemObj &other)
{
    if (this == &other)
        return *this;
    if (m_record == nullptr)
        m_record = new (std::nothrow) GlobalMemRecord{nullptr, nullptr};
    if (m_record != nullptr) {
        if (other.m_record != nullptr)
            *m_record = *other.m_record;
        else
            *m_record = GlobalMemRecord{nullptr, nullptr};
    }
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

    // The system sets ERROR_ALREADY_EXISTS on success when it opened an
    // existing block; clear it first so a stale code cannot be read as that.
    SetLastError(ERROR_SUCCESS);
    vl_global_mem::MappingHandle mapping(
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
    // Only what a successful Create stored is released; an idle object has
    // no handle to close.
    if (m_record->view == nullptr) {
        StoreError(error, ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!UnmapViewOfFile(m_record->view)) {
        StoreError(error, GetLastError());
        return 0;
    }
    m_record->view = nullptr;
    HANDLE mapping = m_record->mapping;
    m_record->mapping = nullptr;
    CloseHandle(mapping);
    return 1;
}
