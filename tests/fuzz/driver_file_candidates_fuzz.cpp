// The driver file paths built from a hostile "ProgramFilesDir" text.
// Input: the folder text, optionally a NUL and a file name.
#include <cstring>
#include <memory>
#include <string>

#include "driver_route/driver_file_candidates.h"

namespace {

// The array reference keeps sizeof at the full buffer size, so the search stays inside the buffer
// even when no NUL was written.
bool Terminated(const char (&path)[moska::kCandidatePathSize])
{
    return std::memchr(path, '\0', sizeof path) != nullptr;
}

// The length test comes first, since a tail longer than the text would put the pointer before its
// start.
bool EndsWith(const char *text, const char *tail)
{
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace moska;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t nul = input.find('\0');
    const std::string folder = input.substr(0, nul);
    const std::string name = nul == std::string::npos ? std::string("vlpdusb.sys") : input.substr(nul + 1);
    // Cutting at a further NUL keeps the std::string equal to what the callee sees as a C string.
    const std::string fileName = name.substr(0, name.find('\0'));

    // Exact-size heap copies of the inputs and of the two outputs.
    std::unique_ptr<char[]> folderText(new char[folder.size() + 1]);
    std::memcpy(folderText.get(), folder.c_str(), folder.size() + 1);
    std::unique_ptr<char[]> fileText(new char[fileName.size() + 1]);
    std::memcpy(fileText.get(), fileName.c_str(), fileName.size() + 1);
    std::unique_ptr<char[][kCandidatePathSize]> a(new char[1][kCandidatePathSize]);
    std::unique_ptr<char[][kCandidatePathSize]> b(new char[1][kCandidatePathSize]);

    CandidateResult result = MakeDriverCandidates(folderText.get(), fileText.get(), a[0], b[0]);
    const size_t marker = folder.find("Program Files");
    if ((result == CandidateResult::NoProgramFiles) != (marker == std::string::npos))
        __builtin_trap();
    if (result != CandidateResult::Ok)
        return 0;
    if (!Terminated(a[0]) || !Terminated(b[0]))
        __builtin_trap();
    // 13 is the length of "Program Files" and 6 that of " (x86)". With "C:\Program Files (x86)"
    // the marker is at 3 and head is the first 16 characters, so the first path must start with
    // "C:\Program Files" and the second with that plus " (x86)".
    const std::string head = folder.substr(0, marker + 13);
    if (std::strncmp(a[0], head.c_str(), head.size()) != 0 ||
        std::strncmp(b[0], (head + " (x86)").c_str(), head.size() + 6) != 0)
        __builtin_trap();
    const std::string tail = "Vantrel\\Cantor 3 Drivers\\" + fileName;
    // EndsWith calls strlen, so this check relies on the termination check above.
    if (!EndsWith(a[0], tail.c_str()) || !EndsWith(b[0], tail.c_str()))
        __builtin_trap();
    return 0;
}
