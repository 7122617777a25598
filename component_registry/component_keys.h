// Key paths of the component registry layout, below HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER. Other programs read this layout: the texts are fixed.
#pragma once
#include <string>

namespace moska::vl {

constexpr const char kVendorKey[] = "SOFTWARE\\Vantrel Tech";
constexpr const char kComponentRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed";
constexpr const char kCategoryRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed\\Category";
constexpr const char kDefaultClient[] = "Default Client";

// clsidText and objectIdText are in the 38-character class-ID text form.
std::string ComponentKey(const char *clsidText);
std::string CategoryKey(const char *category);
std::string CategoryEntryKey(const char *category, const char *clsidText);
std::string ObjectIdMapKey(const char *clsidText);
std::string ObjectKey(const char *clsidText, const char *objectIdText);
// clientName may be empty or unterminated within its array; it is read up to clientNameSize bytes.
std::string UserSettingsKey(const char *clsidText, const char *objectIdText, const char *clientName,
                            unsigned clientNameSize);
std::string DefaultSettingsKey(const char *clsidText, const char *objectIdText);

}  // namespace moska::vl
