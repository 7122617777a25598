// Walks the subkeys and values of an open key by index through the 8-bit
// calls. The registry reports its longest names in characters, and the ANSI
// code page may spell a character with more than one byte (two in the
// double-byte code pages): a buffer of that many bytes would make the walk
// stop at the first such name as if it were the last. So the buffers are
// sized for the bytes the names can take, and grown when the key changes
// under the walk; a name that still does not fit fails the walk instead of
// ending it.
#pragma once
#include <windows.h>

#include <vector>

namespace moska::vl {

class KeyEnumerator {
public:
    explicit KeyEnumerator(HKEY key) : key_(key) {}

    // Sizes the buffers for what the key holds now. A system error code.
    DWORD Prepare();

    // The subkey or value at index: ERROR_SUCCESS, ERROR_NO_MORE_ITEMS past
    // the last one, or the system's failure. On success name() holds its name
    // and, for a value, type() and data() its contents.
    DWORD Subkey(DWORD index);
    DWORD Value(DWORD index);

    const char *name() const { return name_.data(); }
    DWORD nameLength() const { return nameLength_; }  // bytes, without the NUL
    DWORD type() const { return type_; }
    const BYTE *data() const { return data_.data(); }
    DWORD dataLength() const { return dataLength_; }

private:
    DWORD Fit(size_t leastName, size_t leastData);
    DWORD Grow() { return Fit(2 * name_.size(), 2 * data_.size()); }

    HKEY key_;
    std::vector<char> name_;
    std::vector<BYTE> data_;
    DWORD nameLength_ = 0;
    DWORD type_ = REG_NONE;
    DWORD dataLength_ = 0;
};

}  // namespace moska::vl
