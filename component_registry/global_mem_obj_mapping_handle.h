// Owns a file-mapping handle until Create hands it over to the object's record.
#ifndef MOSKA_COMPONENT_REGISTRY_GLOBAL_MEM_OBJ_MAPPING_HANDLE_H
#define MOSKA_COMPONENT_REGISTRY_GLOBAL_MEM_OBJ_MAPPING_HANDLE_H

#include <windows.h>

namespace vl_global_mem {

class MappingHandle {
public:
    explicit MappingHandle(HANDLE handle) : m_handle(handle) {}
    ~MappingHandle()
    {
        if (m_handle != nullptr)
            CloseHandle(m_handle);
    }
    MappingHandle(const MappingHandle &) = delete;
    MappingHandle &operator=(const MappingHandle &) = delete;

    HANDLE get() const { return m_handle; }
    HANDLE release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    HANDLE m_handle;
};

}  // namespace vl_global_mem

#endif
