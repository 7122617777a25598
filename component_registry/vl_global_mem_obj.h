// CVLGlobalMemObj: creates or opens a named block of memory shared between
// processes (backed by the paging file) and maps it into this process.
//
// MOSKA.pid exports every member under g++'s names and under the names the
// Windows SDK's compiler gives them (module/MOSKA.def), so hosts of either
// compiler family use the class through the DLL and its import library. Hosts
// that link through MOSKA.pid define VL_GLOBAL_MEM_OBJ_USE_DLL before
// including this header (the SDK package's MOSKA::MOSKA target does);
// programs that link the object files in directly define nothing. A member
// added or changed here needs its two export names in MOSKA.def.
#ifndef MOSKA_COMPONENT_REGISTRY_VL_GLOBAL_MEM_OBJ_H
#define MOSKA_COMPONENT_REGISTRY_VL_GLOBAL_MEM_OBJ_H

#include <windows.h>

#if defined(VL_GLOBAL_MEM_OBJ_BUILDING_DLL)
#define VL_GLOBAL_MEM_OBJ_API __declspec(dllexport)
#elif defined(VL_GLOBAL_MEM_OBJ_USE_DLL)
#define VL_GLOBAL_MEM_OBJ_API __declspec(dllimport)
#else
#define VL_GLOBAL_MEM_OBJ_API
#endif

// What a successful Create remembers for Destroy, shared by every object that
// describes the same mapping. Private to the library.
struct GlobalMemRecord;

class VL_GLOBAL_MEM_OBJ_API CVLGlobalMemObj {
public:
    CVLGlobalMemObj();
    // A copy describes the same mapping as the other, through the same record:
    // a Destroy through either is seen by both.
    CVLGlobalMemObj(const CVLGlobalMemObj &other);
    // Lets go of the record only: the view stays mapped and the mapping open.
    // Call Destroy first to release the memory.
    ~CVLGlobalMemObj();
    // Makes this object describe the other's mapping, through the other's
    // record. Whatever this object held before is not released.
    CVLGlobalMemObj &operator=(const CVLGlobalMemObj &other);

    // Creates the block, or opens it when a block of that name exists (then
    // its existing size counts, not size); a null name gives a block only this
    // object knows. Returns the mapped address, or null with the system error
    // through error (ERROR_NOT_ENOUGH_MEMORY when the object has no record,
    // ERROR_INVALID_PARAMETER for size 0). alreadyExisted receives 1 or 0
    // whenever a mapping object was obtained. A second Create on a mapped
    // object forgets the first mapping without releasing it; objects that
    // shared the first one keep it (the new mapping needs a record of its own:
    // ERROR_NOT_ENOUGH_MEMORY when that cannot be allocated).
    void *Create(unsigned long size, const char *name, int *alreadyExisted,
                 unsigned long *error);

    // Unmaps the view and closes the mapping: 1 on success, and every object
    // that describes the mapping then holds none. 0 with the error through
    // error when the unmapping fails (the mapping stays open) or when the
    // object holds no mapping (ERROR_INVALID_HANDLE; ERROR_NOT_ENOUGH_MEMORY
    // when it has no record).
    int Destroy(unsigned long *error);

private:
    GlobalMemRecord *m_record;
};

#endif
