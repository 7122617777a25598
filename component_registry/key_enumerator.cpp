#include "component_registry/key_enumerator.h"

#include <algorithm>

namespace moska::vl {

namespace {

// No ANSI code page spells a UTF-16 character with more than three bytes
// (the double-byte code pages take two, UTF-8 three).
constexpr size_t kMostBytesPerCharacter = 3;

// A key that keeps outgrowing the buffers is reported rather than chased.
constexpr int kMostGrowths = 4;

}  // namespace

DWORD KeyEnumerator::Prepare()
{
    return Fit(0, 0);
}

DWORD KeyEnumerator::Fit(size_t leastName, size_t leastData)
{
    DWORD longestSubkey = 0, longestValueName = 0, longestData = 0;
    DWORD error = RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, &longestSubkey, nullptr, nullptr,
                                   &longestValueName, &longestData, nullptr, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    const size_t longestName = std::max(longestSubkey, longestValueName);
    name_.resize(std::max(leastName, longestName * kMostBytesPerCharacter + 1));
    data_.resize(std::max({leastData, static_cast<size_t>(longestData), static_cast<size_t>(1)}));
    return ERROR_SUCCESS;
}

DWORD KeyEnumerator::Subkey(DWORD index)
{
    for (int growths = 0;; ++growths) {
        nameLength_ = static_cast<DWORD>(name_.size());
        DWORD error = RegEnumKeyExA(key_, index, name_.data(), &nameLength_, nullptr, nullptr, nullptr, nullptr);
        if (error != ERROR_MORE_DATA || growths == kMostGrowths)
            return error;
        error = Grow();
        if (error != ERROR_SUCCESS)
            return error;
    }
}

DWORD KeyEnumerator::Value(DWORD index)
{
    // ERROR_MORE_DATA does not say whether the name or the data did not fit:
    // both grow. Text data can take more bytes in the ANSI form than the
    // registry reports for it, too.
    for (int growths = 0;; ++growths) {
        nameLength_ = static_cast<DWORD>(name_.size());
        dataLength_ = static_cast<DWORD>(data_.size());
        DWORD error =
            RegEnumValueA(key_, index, name_.data(), &nameLength_, nullptr, &type_, data_.data(), &dataLength_);
        if (error != ERROR_MORE_DATA || growths == kMostGrowths)
            return error;
        error = Grow();
        if (error != ERROR_SUCCESS)
            return error;
    }
}

}  // namespace moska::vl
