/*
 * Builds the two full paths at which a driver file is looked for, both from one Program Files
 * folder text. Cutting that text after the marker gives the same pair whether or not it already
 * ended in " (x86)".
 */
#include "driver_route/driver_file_candidates.h"

#include <cstring>

namespace moska {
namespace {

const char kMarker[] = "Program Files";
const char kDriverFolder[] = "Vantrel\\Cantor 3 Drivers\\";

// out = head[0..headLength) + suffix, a "\" unless that already ends in one,
// the driver folder and the file name; false when it would not fit.
bool Compose(const char *head, size_t headLength, const char *suffix, const char *fileName,
             char (&out)[kCandidatePathSize])
{
    size_t suffixLength = std::strlen(suffix);
    size_t folderLength = sizeof kDriverFolder - 1;
    size_t fileLength = std::strlen(fileName);
    size_t baseLength = headLength + suffixLength;
    // The sum counts the separator and the terminator: "C:\Program Files" with vlpdusb.sys needs
    // 16 + 1 + 25 + 11 + 1 = 54 of the 260 bytes.
    if (baseLength + 1 + folderLength + fileLength + 1 > kCandidatePathSize)
        return false;
    char *p = out;
    std::memcpy(p, head, headLength);
    p += headLength;
    std::memcpy(p, suffix, suffixLength);
    p += suffixLength;
    if (baseLength == 0 || out[baseLength - 1] != '\\')
        *p++ = '\\';
    std::memcpy(p, kDriverFolder, folderLength);
    p += folderLength;
    std::memcpy(p, fileName, fileLength + 1);
    return true;
}

}  // namespace

CandidateResult MakeDriverCandidates(const char *programFilesDir, const char *fileName,
                                     char (&a)[kCandidatePathSize], char (&b)[kCandidatePathSize])
{
    const char *found = std::strstr(programFilesDir, kMarker);
    if (!found)
        return CandidateResult::NoProgramFiles;
    // "C:\Program Files (x86)" has the marker at 3, so the head is 3 + 13 = 16 characters. The
    // search is case-sensitive.
    size_t headLength = static_cast<size_t>(found - programFilesDir) + (sizeof kMarker - 1);
    // The second path is 6 characters longer, so it can fail after the first was written; use
    // neither buffer unless the result is Ok.
    if (!Compose(programFilesDir, headLength, "", fileName, a) ||
        !Compose(programFilesDir, headLength, " (x86)", fileName, b))
        return CandidateResult::TooLong;
    return CandidateResult::Ok;
}

}  // namespace moska
