/*
 * Joins the fixed roots and the caller's texts into key paths. Deeper paths extend shallower ones:
 * both settings paths build on ObjectKey, which builds on ComponentKey, so a change to a parent
 * moves its children too. The strings allocate and may throw.
 */
#include "component_registry/component_keys.h"

#include <cstring>

namespace moska::vl {

std::string ComponentKey(const char *clsidText)
{
    return std::string(kComponentRoot) + "\\" + clsidText;
}

std::string CategoryKey(const char *category)
{
    return std::string(kCategoryRoot) + "\\" + category;
}

std::string CategoryEntryKey(const char *category, const char *clsidText)
{
    return CategoryKey(category) + "\\" + clsidText;
}

std::string ObjectIdMapKey(const char *clsidText)
{
    return ComponentKey(clsidText) + "\\Object ID Map";
}

std::string ObjectKey(const char *clsidText, const char *objectIdText)
{
    return ComponentKey(clsidText) + "\\Object\\" + objectIdText;
}

std::string UserSettingsKey(const char *clsidText, const char *objectIdText, const char *clientName,
                            unsigned clientNameSize)
{
    // Adding 1 to length, not taking 1 from the size, keeps a size of 0 from wrapping. A size of 8
    // yields at most 7 characters.
    size_t length = 0;
    while (length + 1 < clientNameSize && clientName[length])
        ++length;
    std::string client = length ? std::string(clientName, length) : std::string(kDefaultClient);
    return ObjectKey(clsidText, objectIdText) + "\\User Settings\\" + client;
}

std::string DefaultSettingsKey(const char *clsidText, const char *objectIdText)
{
    return ObjectKey(clsidText, objectIdText) + "\\Default Settings";
}

}  // namespace moska::vl
