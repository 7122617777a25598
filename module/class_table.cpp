/*
 * Holds the module's one-row class table and finds rows by class ID; class factories and
 * registration both work from these rows.
 */
#include "module/class_table.h"

#include "module/product_identification_object.h"

namespace moska {

ClassTableEntry g_classTable[] = {
    {nullptr,  // set at process attach to the class ID storage
     &CProductIdentification::Create,
     "MOSKA Product Identification Plugin",
     "CATEGORY_ProductIdentification",
     nullptr,
     nullptr},
};

const int32_t g_classTableCount = sizeof(g_classTable) / sizeof(g_classTable[0]);

const ClassTableEntry *FindClass(REFCLSID classId)
{
    for (int32_t i = 0; i < g_classTableCount; ++i) {
        const ClassTableEntry &entry = g_classTable[i];
        // A row whose ID pointer is still null, as before process attach, is skipped rather than
        // dereferenced.
        if (entry.classId != nullptr && IsEqualCLSID(*entry.classId, classId))
            return &entry;
    }
    return nullptr;
}

}  // namespace moska
