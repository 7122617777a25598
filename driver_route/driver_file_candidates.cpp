#include "driver_route/driver_file_candidates.h"

#include <cstring>

namespace moska {
namespace {

const char kMarker[] = "Program Files";
const char kDriverFolder[] = "Vantrel\\Cantor 3 Drivers\\";

// out = head[0..headLength) + suffix + "\" unless already there + folder + file.
bool Compose(const char *head, size_t headLength, const char *suffix, const char *fileName,
             char (&out)[kCandidatePathSize])
{
    size_t suffixLength = std::strlen(suffix);
    size_t fileLength = std::strlen(fileName);
    size_t base = headLength + suffixLength;
    if (base < headLength)
        return false;
    const char *last = suffixLength ? suffix + suffixLength - 1 : (headLength ? head + headLength - 1 : nullptr);
    bool slash = !(last && *last == '\\');
    size_t total = base + (slash ? 1 : 0) + (sizeof kDriverFolder - 1) + fileLength + 1;
    if (total > kCandidatePathSize || total < base)
        return false;
    char *p = out;
    std::memcpy(p, head, headLength);
    p += headLength;
    std::memcpy(p, suffix, suffixLength);
    p += suffixLength;
    if (slash)
        *p++ = '\\';
    std::memcpy(p, kDriverFolder, sizeof kDriverFolder - 1);
    p += sizeof kDriverFolder - 1;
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
    size_t headLength = static_cast<size_t>(found - programFilesDir) + (sizeof kMarker - 1);
    if (!Compose(programFilesDir, headLength, "", fileName, a) ||
        !Compose(programFilesDir, headLength, " (x86)", fileName, b))
        return CandidateResult::TooLong;
    return CandidateResult::Ok;
}

}  // namespace moska
