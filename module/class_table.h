#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

namespace moska {

class CNondelegatingUnknown;

// Makes one object of a class for the given outer unknown (null when not
// aggregated). Stores the new object, or null with E_OUTOFMEMORY.
using ClassCreator = HRESULT (*)(IUnknown *outer, CNondelegatingUnknown **object);

// One COM class of the module. The field order is the order in which
// registration hands the texts on.
struct ClassTableEntry {
    const CLSID *classId;
    ClassCreator creator;
    const char *friendlyName;
    const char *category;
    const char *reserved2;
    const char *reserved1;
};

// The classes this module serves, followed by their count. The texts are
// fixed at static initialisation and the class ID pointer at process attach;
// nothing writes the table after that, so it is read without a lock.
extern ClassTableEntry g_classTable[];
extern const int32_t g_classTableCount;

// The entry whose 16 class ID bytes equal classId, or null.
const ClassTableEntry *FindClass(REFCLSID classId);

}  // namespace moska
