// CVLGlobalMemObj under the names the Windows SDK's compiler gives its
// members, for hosts built with that compiler (MOSKA.def binds the decorated
// names to these entry points). Such a host calls a member __thiscall: the
// object in ECX, the arguments on the stack, removed by the callee; and it
// takes a constructor's result in EAX as the object. g++'s members are
// __thiscall as well but return nothing from constructors, so each name gets
// an entry point of its own that does no more than call the member it stands
// for: both kinds of host see one class with one behaviour.
#include <new>

#include "component_registry/vl_global_mem_obj.h"

#define VENDOR_MEMBER __attribute__((thiscall))

extern "C" {

// ??0CVLGlobalMemObj@@QAE@XZ
VENDOR_MEMBER CVLGlobalMemObj *CVLGlobalMemObj_VendorConstruct(CVLGlobalMemObj *self)
{
    return new (self) CVLGlobalMemObj();
}

// ??0CVLGlobalMemObj@@QAE@ABV0@@Z
VENDOR_MEMBER CVLGlobalMemObj *CVLGlobalMemObj_VendorCopyConstruct(CVLGlobalMemObj *self,
                                                                   const CVLGlobalMemObj *other)
{
    return new (self) CVLGlobalMemObj(*other);
}

// ??1CVLGlobalMemObj@@QAE@XZ
VENDOR_MEMBER void CVLGlobalMemObj_VendorDestruct(CVLGlobalMemObj *self)
{
    self->~CVLGlobalMemObj();
}

// ??4CVLGlobalMemObj@@QAEAAV0@ABV0@@Z
VENDOR_MEMBER CVLGlobalMemObj *CVLGlobalMemObj_VendorAssign(CVLGlobalMemObj *self,
                                                            const CVLGlobalMemObj *other)
{
    return &(*self = *other);
}

// ?Create@CVLGlobalMemObj@@QAEPAXKPBDPAHPAK@Z
VENDOR_MEMBER void *CVLGlobalMemObj_VendorCreate(CVLGlobalMemObj *self, unsigned long size, const char *name,
                                                 int *alreadyExisted, unsigned long *error)
{
    return self->Create(size, name, alreadyExisted, error);
}

// ?Destroy@CVLGlobalMemObj@@QAEHPAK@Z
VENDOR_MEMBER int CVLGlobalMemObj_VendorDestroy(CVLGlobalMemObj *self, unsigned long *error)
{
    return self->Destroy(error);
}

}  // extern "C"
