#pragma once

// Where the player driver files may sit: below the Program Files folder and
// below its "(x86)" twin. Pure text work, free of platform headers.

#include <cstddef>

namespace moska {

constexpr size_t kCandidatePathSize = 260;

enum class CandidateResult {
    Ok,
    NoProgramFiles,  // the folder text has no "Program Files" in it
    TooLong,         // a candidate would not fit: treated as a file that is not there
};

// From the "ProgramFilesDir" text: A = the text cut right after the first
// "Program Files", B = the same followed by " (x86)"; each then gets "\"
// (unless it ends in one), "Vantrel\Cantor 3 Drivers\" and the file name.
CandidateResult MakeDriverCandidates(const char *programFilesDir, const char *fileName,
                                     char (&a)[kCandidatePathSize], char (&b)[kCandidatePathSize]);

}  // namespace moska
