#pragma once

// Versions the host shows: of a file, from its VERSIONINFO resource, and of
// the module a plug-in's object lives in.

#include <string>

namespace host {

// "major.minor.build.revision" of the file's fixed file version, or empty
// when the file has no version information.
std::string FileVersionText(const std::string &path);

// The file of the module that holds `address` (an object's method table
// lives in the module that made the object), or empty.
std::string ModuleFileOf(const void *address);

}  // namespace host
