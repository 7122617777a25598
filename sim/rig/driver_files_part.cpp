// Player driver files and the Program Files folder the plug-in finds them by:
//
//   [drivers]
//   program_files_dir = C:\Program Files   sets "ProgramFilesDir"; the old value
//                                          (or its absence) comes back on remove
//   usb = C:\Program Files                 puts vlpdusb.sys (version 5.12.3.7)
//                                          into <folder>\Vantrel\Cantor 3 Drivers
//   ieee1394 = C:\Program Files (x86)      the same for vlpd1394.sys (4.2.1.9)
//   usb_file = unversioned                 install a file without a version
//                                          resource instead (also ieee1394_file)
//
// What it creates is listed under HKLM\Software\MoskaSim\DriverFiles so that
// remove takes away exactly that.
#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry_key.h"
#include "sim/rig/rig.h"

namespace {

// The list is kept in the registry rather than in memory, so Remove can undo an Install that ran
// in another process.
const char kStateKey[] = "Software\\MoskaSim\\DriverFiles";
const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// Appends one undo entry whose text is the kind, a bar and the path. The kinds used here are
// "dir", "file", "pfd" and "pfd-absent"; a new kind also needs a branch in Remove.
void Record(const std::string &kind, const std::string &path)
{
    moska::RegistryKey k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.put(), nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create rig state key");
    // The count of values already stored gives the next name: the first entry becomes 1000, the
    // second 1001. Entries are not deleted singly, only with the whole key, so the count does not
    // land on a name in use.
    DWORD order = 0, values = 0;
    RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    order = values;
    std::string name = std::to_string(1000 + order);
    std::string data = kind + "|" + path;
    // The size includes the terminating zero, because Remove reads the data back as a C string.
    RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
}

// Creates the path level by level. The search starts at index 3 to step over a root such as "C:\",
// so the first level tried under "C:\Program Files\Vantrel" is "C:\Program Files". A level that
// already exists is not recorded and therefore survives Remove.
void MakeFolders(const std::string &path)
{
    // Each folder level that did not exist is recorded, outermost first.
    for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
        std::string part = path.substr(0, at);
        if (CreateDirectoryA(part.c_str(), nullptr))
            Record("dir", part);
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create " + part);
        // On the last pass substr took the whole path. Leaving here also keeps at + 1 from
        // wrapping to 0 and starting the search again.
        if (at == std::string::npos)
            break;
    }
}

void InstallDriver(const sim::ScenarioSection &s, const char *key, const char *file)
{
    if (!s.has(key))
        return;
    std::string folder = s.get(key) + "\\Vantrel\\Cantor 3 Drivers";
    MakeFolders(folder);
    std::string target = folder + "\\" + file;
    if (s.get(std::string(key) + "_file") == "unversioned") {
        std::ofstream out(target, std::ios::binary);
        out << "not a driver";
        if (!out.flush())
            throw std::runtime_error("cannot write " + target);
    } else if (!CopyFileA((sim::SimDirectory() + "\\" + file).c_str(), target.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + std::string(file) + " to " + target);
    }
    // Recorded after its folders, so the backward walk in Remove deletes the file before it tries
    // the folders, which must be empty by then.
    Record("file", target);
}

void SetProgramFilesDir(const std::string &value)
{
    moska::RegistryKey k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_ALL_ACCESS, k.put()) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open CurrentVersion");
    char old[1024];
    DWORD size = sizeof old, type = 0;
    // The old state is recorded before the new value is written, so Remove can restore it even if
    // the write fails. One trailing zero is dropped: "C:\Program Files" stored as 17 bytes is
    // recorded as 16 characters. The test on size keeps an empty value from indexing old[-1].
    if (RegQueryValueExA(k.get(), "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE *>(old), &size) ==
        ERROR_SUCCESS)
        Record("pfd", std::string(old, size && old[size - 1] == '\0' ? size - 1 : size));
    else
        Record("pfd-absent", "");
    if (RegSetValueExA(k.get(), "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set ProgramFilesDir");
}

void Install(const sim::Scenario &scenario)
{
    const sim::ScenarioSection *s = scenario.first("drivers");
    if (!s)
        return;
    if (s->has("program_files_dir"))
        SetProgramFilesDir(s->get("program_files_dir"));
    InstallDriver(*s, "usb", "vlpdusb.sys");
    InstallDriver(*s, "ieee1394", "vlpd1394.sys");
}

void Remove()
{
    std::vector<std::string> entries;
    {
        moska::RegistryKey k;
        // Without a state key nothing was recorded, as when the scenario has no [drivers] section.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, k.put()) != ERROR_SUCCESS)
            return;
        for (DWORD i = 0;; ++i) {
            char name[64], data[2048];
            // Set afresh for each value, because RegEnumValueA overwrites both with the lengths it
            // returned.
            DWORD nameSize = sizeof name, dataSize = sizeof data;
            if (RegEnumValueA(k.get(), i, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE *>(data),
                              &dataSize) != ERROR_SUCCESS)
                break;
            entries.emplace_back(data);
        }
    }
    // Undo in reverse order: files, then the folders made for them.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Splits at the first bar, so a bar inside the value is kept. "pfd-absent|" gives an empty
        // value.
        size_t bar = it->find('|');
        std::string kind = it->substr(0, bar), value = it->substr(bar + 1);
        if (kind == "file") {
            DeleteFileA(value.c_str());
        } else if (kind == "dir") {
            // Removes a folder only if it is empty, so one that has since received other files
            // stays.
            RemoveDirectoryA(value.c_str());
        } else if (kind == "pfd" || kind == "pfd-absent") {
            moska::RegistryKey cv;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_ALL_ACCESS, cv.put()) == ERROR_SUCCESS) {
                if (kind == "pfd")
                    RegSetValueExA(cv.get(), "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1));
                else
                    RegDeleteValueA(cv.get(), "ProgramFilesDir");
            }
        }
    }
    // Deleted last, so the list is still there if the undo is cut short.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kStateKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\MoskaSim");  // only goes when empty of subkeys
}

MOSKA_RIG_PART("driver files", Install, Remove);

}  // namespace
