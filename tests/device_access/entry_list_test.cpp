// The entry-list codec: building and walking untagged and tagged lists, and
// refusing lists that lie about their lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_access/pdc.h"

namespace {

// Takes ints so that character literals and plain numbers can share one brace list; each is cut to
// its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

TEST(ListBuild, LeavesOutEmptyBlocksAndPadsOddOnes)
{
    // Lengths leave out the pad: "abc" takes 2 length bytes, 3 of data and 1 pad, "zz" with length
    // 0 adds nothing, "de" takes 2 + 2, and the two-byte terminator brings the sum to 6 + 4 + 2 =
    // 12.
    pdc_block blocks[] = {{"abc", 3}, {"zz", 0}, {"de", 2}};
    uint8_t out[32];
    ASSERT_EQ(12, pdc_list_build(blocks, 3, out, sizeof(out)));
    EXPECT_EQ(Bytes({0, 3, 'a', 'b', 'c', 0, 0, 2, 'd', 'e', 0, 0}), std::vector<uint8_t>(out, out + 12));
    EXPECT_EQ(12u, pdc_list_length(out));
    EXPECT_EQ(12, pdc_list_build(blocks, 3, out, 12)) << "exact room";
    // One byte less than the 12 needed is refused outright, not answered with a shortened list.
    EXPECT_EQ(-1, pdc_list_build(blocks, 3, out, 11));
}

TEST(ListBuild, RefusesBlocksLongerThanSixteenBits)
{
    // 65536 is the first length a 16-bit field cannot hold. The output is larger than either list
    // would need, so the refusal can come from the length alone and not from lack of room.
    std::vector<uint8_t> big(65536), out(70000);
    pdc_block block{big.data(), 65536};
    EXPECT_EQ(-1, pdc_list_build(&block, 1, out.data(), 70000));
    // The largest length that fits is odd, so the expected size is the data, 1 pad, 2 length bytes
    // and 2 for the terminator: 65540.
    block.length = 65535;
    EXPECT_EQ(65535 + 1 + 2 + 2, pdc_list_build(&block, 1, out.data(), 70000));
}

TEST(ListBuildU16, OneEntryInMemoryOrder)
{
    // The length goes out high byte first (0, 4), but the values are copied as they lie in
    // little-endian memory, so 0x0102 appears as 2, 1. Contrast the tagged builder, which turns
    // U16 values round.
    uint16_t values[] = {0x0102, 0x0304};
    uint8_t out[8];
    ASSERT_EQ(8, pdc_list_build_u16(values, 2, out, 8));
    EXPECT_EQ(Bytes({0, 4, 2, 1, 4, 3, 0, 0}), std::vector<uint8_t>(out, out + 8));
    EXPECT_EQ(-1, pdc_list_build_u16(values, 2, out, 7));
    // Zero values must not produce an entry of length 0 followed by a terminator, which would take
    // 4 bytes; the terminator alone is the whole list.
    EXPECT_EQ(2, pdc_list_build_u16(values, 0, out, 8)) << "no values is an empty list";
    EXPECT_EQ(2u, pdc_list_length(out));
}

TEST(TagListBuild, ValuesInWireForm)
{
    uint16_t u16 = 0x1234;
    uint32_t u32 = 0x0A0B0C0D;
    const uint8_t text[] = {0x41, 0x00, 0x42, 0x00};  // "AB" in UTF-16
    // The tag number is written low byte first (0x0201 as 01 02), while the length and the numeric
    // values go high byte first and UTF-16 text is swapped unit by unit. RAW bytes stay as they
    // are. An entry's length counts its two tag bytes but not the pad, so "xyz" gives 5 and fills
    // 8 bytes. The total is 8 + 6 + 8 + 8 + 2 = 32.
    pdc_tag_item items[] = {{0x0201, text, 4, PDC_TAG_UTF16},
                            {0x0302, &u16, 2, PDC_TAG_U16},
                            {0x0403, &u32, 4, PDC_TAG_U32},
                            {0x0504, "xyz", 3, PDC_TAG_RAW}};
    uint8_t out[64];
    int32_t n = pdc_tlist_build(items, 4, out, sizeof(out));
    std::vector<uint8_t> want = Bytes({0, 6, 0x01, 0x02, 0x00, 0x41, 0x00, 0x42,  //
                                       0, 4, 0x02, 0x03, 0x12, 0x34,              //
                                       0, 6, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D,  //
                                       0, 5, 0x04, 0x05, 'x', 'y', 'z', 0,        //
                                       0, 0});
    ASSERT_EQ(static_cast<int32_t>(want.size()), n);
    EXPECT_EQ(want, std::vector<uint8_t>(out, out + n));
    EXPECT_EQ(-1, pdc_tlist_build(items, 4, out, n - 1));
}

struct BadItem {
    const char *name;
    pdc_tag_item item;
};

// The output has ample room for every item here, so a -1 can come from the item's kind or length
// but not from the space.
class TagListBuildRefusal : public ::testing::TestWithParam<BadItem> {};

TEST_P(TagListBuildRefusal, GivesMinusOne)
{
    uint8_t out[64];
    EXPECT_EQ(-1, pdc_tlist_build(&GetParam().item, 1, out, sizeof(out)));
}

// Eight bytes cover the longest length any item in these tests claims, so a builder that did read
// the value would stay inside the array.
const uint8_t kValue[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// The unknown kind comes with length 2, which would suit a U16, so the kind itself must be what is
// refused. The names become part of the test names, so they have to be unique and free of spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Items, TagListBuildRefusal,
                         ::testing::Values(BadItem{"UnknownKind", {1, kValue, 2, 4}},
                                           BadItem{"U16OfThreeBytes", {1, kValue, 3, PDC_TAG_U16}},
                                           BadItem{"U32OfTwoBytes", {1, kValue, 2, PDC_TAG_U32}},
                                           BadItem{"TextOfOddLength", {1, kValue, 3, PDC_TAG_UTF16}}),
                         [](const ::testing::TestParamInfo<BadItem> &info) { return std::string(info.param.name); });

TEST(TagListBuildRoom, AnEntryNeedsItsValuePlusFourAndTheTerminatorTwo)
{
    // 2 length bytes + 2 tag bytes + 8 of value + 2 for the terminator = 14, with no pad because
    // the value is even.
    pdc_tag_item item{1, kValue, 8, PDC_TAG_RAW};
    uint8_t out[14];
    EXPECT_EQ(14, pdc_tlist_build(&item, 1, out, 14));
    EXPECT_EQ(-1, pdc_tlist_build(&item, 1, out, 13));
}

TEST(TagListParse, StoresMatchingValuesInHostOrderAndPassesOverOthers)
{
    // Tag 0x0909 has no slot and must be skipped together with its pad byte. The 0xFF after the
    // terminator is not part of the list: the result counts the bytes up to and including the
    // terminator, 32 of the 33 given.
    std::vector<uint8_t> list = Bytes({0, 6, 0x01, 0x02, 0x00, 0x41, 0x00, 0x42,  //
                                       0, 5, 0x09, 0x09, 'n', 'o', '!', 0,        //
                                       0, 4, 0x02, 0x03, 0x12, 0x34,              //
                                       0, 6, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D,  //
                                       0, 0, 0xFF});
    uint8_t text[8] = {};
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint8_t absent[4];
    // Each received count starts at 99, so the 0 expected for the absent tag 0x7777 shows that the
    // parser wrote it.
    pdc_tag_slot slots[] = {{0x0201, text, 99, sizeof(text), PDC_TAG_UTF16},
                            {0x0302, &u16, 99, 2, PDC_TAG_U16},
                            {0x0403, &u32, 99, 4, PDC_TAG_U32},
                            {0x7777, absent, 99, 4, PDC_TAG_RAW}};
    ASSERT_EQ(static_cast<int32_t>(list.size() - 1), pdc_tlist_parse(slots, 4, list.data(), list.size()));
    EXPECT_EQ(0, std::memcmp(text, "A\0B\0", 4));
    EXPECT_EQ(4u, slots[0].received);
    EXPECT_EQ(0x1234, u16);
    EXPECT_EQ(0x0A0B0C0Du, u32);
    EXPECT_EQ(0u, slots[3].received);
}

struct BadList {
    const char *name;
    std::vector<uint8_t> list;
    uint32_t capacity;
    int32_t kind;
};

class TagListParseRefusal : public ::testing::TestWithParam<BadList> {};

TEST_P(TagListParseRefusal, GivesMinusOneAndStaysInsideTheBuffers)
{
    const BadList &c = GetParam();
    // Eight guard bytes follow the capacity the slot declares. What a refused parse leaves inside
    // the capacity is not checked, so callers should not rely on it.
    std::vector<uint8_t> out(c.capacity + 8, 0xEE);
    pdc_tag_slot slot{0x0201, out.data(), 0, c.capacity, c.kind};
    EXPECT_EQ(-1, pdc_tlist_parse(&slot, 1, c.list.data(), static_cast<uint32_t>(c.list.size())));
    for (size_t i = c.capacity; i < out.size(); ++i)
        ASSERT_EQ(0xEE, out[i]);
}

// Tag bytes 1, 2 read as 0x0201, the slot's own tag, so these entries reach the value checks. The
// capacity of 64 in EntryRunsPastSize exceeds the claimed length 40, which leaves the list size as
// the reason to refuse. UnknownKind uses an empty list: a bad slot kind is refused even when no
// entry would use it.
INSTANTIATE_TEST_SUITE_P(
    Lists, TagListParseRefusal,
    ::testing::Values(BadList{"ShorterThanTwo", Bytes({0}), 8, PDC_TAG_RAW},
                      BadList{"NoTerminator", Bytes({0, 4, 1, 2, 'a', 'b'}), 8, PDC_TAG_RAW},
                      BadList{"EntryRunsPastSize", Bytes({0, 40, 1, 2, 'a', 'b', 0, 0}), 64, PDC_TAG_RAW},
                      BadList{"ValueExceedsCapacity", Bytes({0, 6, 1, 2, 1, 2, 3, 4, 0, 0}), 3, PDC_TAG_RAW},
                      BadList{"U16OfFourBytes", Bytes({0, 6, 1, 2, 1, 2, 3, 4, 0, 0}), 8, PDC_TAG_U16},
                      BadList{"U32OfTwoBytes", Bytes({0, 4, 1, 2, 1, 2, 0, 0}), 8, PDC_TAG_U32},
                      BadList{"LengthWithoutTag", Bytes({0, 1, 1, 0, 0, 0}), 8, PDC_TAG_RAW},
                      BadList{"UnknownKind", Bytes({0, 0}), 8, 7}),
    [](const ::testing::TestParamInfo<BadList> &info) { return std::string(info.param.name); });

TEST(ListNext, WalksEntryByEntry)
{
    // The entries start at 0 and 6 and the terminator at 10, because both odd lengths are padded.
    // The caller passes the remaining size itself on each call: 12, then 6, then 2.
    std::vector<uint8_t> list = Bytes({0, 3, 'a', 'b', 'c', 0, 0, 1, 'd', 0, 0, 0});
    uint8_t out[4];
    int32_t got = 99;
    const void *next = pdc_list_next(out, 4, &got, list.data(), 12);
    ASSERT_EQ(list.data() + 6, next);
    EXPECT_EQ(3, got);
    EXPECT_EQ(0, std::memcmp(out, "abc", 3));
    next = pdc_list_next(out, 4, &got, next, 6);
    ASSERT_EQ(list.data() + 10, next);
    EXPECT_EQ(1, got);
    EXPECT_EQ('d', out[0]);
    // A null address marks both the end and a failure; the received count tells them apart, 0 for
    // the terminator and -1 for a fault. Resetting to 99 proves the 0 is fresh.
    got = 99;
    EXPECT_EQ(nullptr, pdc_list_next(out, 4, &got, next, 2));
    EXPECT_EQ(0, got) << "the terminator";
}

TEST(ListNext, RefusesEntriesLargerThanCapacityOrSize)
{
    std::vector<uint8_t> list = Bytes({0, 3, 'a', 'b', 'c', 0, 0, 0});
    uint8_t out[2 + 8];
    std::memset(out, 0xEE, sizeof out);
    int32_t got = 0;
    EXPECT_EQ(nullptr, pdc_list_next(out, 2, &got, list.data(), 8));
    EXPECT_EQ(-1, got);
    // The two bytes within the capacity are checked as well, so a partial copy would fail here
    // too.
    for (uint8_t b : out)
        ASSERT_EQ(0xEE, b) << "nothing copied from an entry that does not fit";
    got = 0;
    // Five bytes hold the length and "abc" exactly, yet the entry is refused because its pad would
    // be the sixth.
    EXPECT_EQ(nullptr, pdc_list_next(out, 4, &got, list.data(), 5)) << "the pad is past size";
    EXPECT_EQ(-1, got);
    got = 0;
    EXPECT_EQ(nullptr, pdc_list_next(out, 4, &got, list.data(), 1)) << "no room for a length";
    EXPECT_EQ(-1, got);
    got = 0;
    EXPECT_EQ(nullptr, pdc_list_next(nullptr, 4, &got, list.data(), 8));
    EXPECT_EQ(-1, got);
    EXPECT_EQ(nullptr, pdc_list_next(out, 4, nullptr, list.data(), 8)) << "nowhere to say how it went";
}

// The size is kept apart from the list so that a case can cut a sound list short without changing
// its bytes.
struct FindCase {
    const char *name;
    std::vector<uint8_t> list;
    uint32_t size;
    uint16_t tag;
    uint32_t capacity;
    int next;  // offset of the address given, -1 for none
    int32_t received;
    std::vector<uint8_t> value;
};

class TagListFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(TagListFind, GivesTheEntryAfterTheFirstWithTheTag)
{
    const FindCase &c = GetParam();
    // Everything past the expected value must keep its fill, even inside the capacity; when
    // nothing is found the value is empty and the whole buffer must be untouched.
    std::vector<uint8_t> out(c.capacity + 8, 0xEE);
    int32_t got = 99;
    const void *next = pdc_tlist_find(c.tag, out.data(), c.capacity, &got, c.list.data(), c.size);
    EXPECT_EQ(c.next < 0 ? nullptr : c.list.data() + c.next, next);
    EXPECT_EQ(c.received, got);
    EXPECT_EQ(c.value, std::vector<uint8_t>(out.begin(), out.begin() + c.value.size()));
    for (size_t i = c.value.size(); i < out.size(); ++i)
        ASSERT_EQ(0xEE, out[i]) << "byte " << i;
}

// Tag 1 "x", tag 2 "yz", terminator.
const std::vector<uint8_t> kTwoTags = Bytes({0, 3, 1, 0, 'x', 0, 0, 4, 2, 0, 'y', 'z', 0, 0});

INSTANTIATE_TEST_SUITE_P(
    Lists, TagListFind,
    ::testing::Values(
        FindCase{"First", kTwoTags, 14, 1, 4, 6, 1, Bytes({'x'})},
        FindCase{"Second", kTwoTags, 14, 2, 4, 12, 2, Bytes({'y', 'z'})},
        FindCase{"ExactCapacity", kTwoTags, 14, 2, 2, 12, 2, Bytes({'y', 'z'})},
        // A tag the list does not hold is not found (-1); 0 is for a list
        // given at its terminator, where a walk ends.
        FindCase{"AbsentFromAListOfOtherTags", kTwoTags, 14, 3, 4, -1, -1, {}},
        FindCase{"ListGivenAtItsTerminator", Bytes({0, 0}), 2, 3, 4, -1, 0, {}},
        FindCase{"EmptyValueIsFound", Bytes({0, 2, 7, 0, 0, 0}), 6, 7, 4, 4, 0, {}},
        FindCase{"ValueLargerThanCapacity", kTwoTags, 14, 2, 1, -1, -1, {}},
        FindCase{"EntryRunsPastSize", kTwoTags, 9, 2, 4, -1, -1, {}},
        FindCase{"NoTerminatorInsideSize", kTwoTags, 12, 3, 4, -1, -1, {}},
        FindCase{"SizeTooSmallForALength", kTwoTags, 1, 1, 4, -1, -1, {}},
        FindCase{"EntryTooShortForItsTag", Bytes({0, 1, 5, 0, 0, 0}), 6, 3, 4, -1, -1, {}},
        // The walk ends at the entry found; what lies behind it is the next call's.
        FindCase{"DamageBehindTheEntryFoundIsNotRead", Bytes({0, 3, 1, 0, 'x', 0, 0xFF, 0xFF}), 8, 1, 4, 6, 1,
                 Bytes({'x'})}),
    [](const ::testing::TestParamInfo<FindCase> &info) { return std::string(info.param.name); });

TEST(TagListFindWalk, EveryEntryOfATagInTurn)
{
    // Tag 5 twice among others: each find starts where the last one ended.
    std::vector<uint8_t> list = Bytes({0, 3, 5, 0, 'a', 0, 0, 3, 6, 0, 'b', 0, 0, 4, 5, 0, 'c', 'd', 0, 0});
    std::string seen;
    uint8_t out[8];
    int32_t got = 0;
    const uint8_t *at = list.data();
    const uint8_t *end = list.data() + list.size();
    // The remaining size shrinks with the position, 20, 14, then 2, so the bound stays at the
    // list's end. The second find passes over tag 6 at offset 6 and returns 18, the terminator,
    // where the third gives null.
    while (const void *next = pdc_tlist_find(5, out, sizeof out, &got, at, static_cast<uint32_t>(end - at))) {
        seen.append(reinterpret_cast<char *>(out), got);
        seen += '|';
        at = static_cast<const uint8_t *>(next);
    }
    EXPECT_EQ(0, got) << "the walk ended at the terminator, not on a fault";
    EXPECT_EQ("a|cd|", seen);
}

TEST(TagListFindWalk, NowhereToSayHowItWentGivesNoAddress)
{
    uint8_t out[4];
    // Tag 1 is in the list and its value fits, so the null result is due to the missing count
    // pointer.
    EXPECT_EQ(nullptr, pdc_tlist_find(1, out, 4, nullptr, kTwoTags.data(), 14));
}

TEST(ListsLength, SumOfTheListsAndTheEmptyList)
{
    // Two lists of 6 bytes each are closed by an empty list of 2, which is counted: 6 + 6 + 2 =
    // 14. Starting at offset 12 leaves just that closing list.
    std::vector<uint8_t> lists = Bytes({0, 1, 'x', 0, 0, 0, 0, 2, 'y', 'z', 0, 0, 0, 0});
    EXPECT_EQ(14u, pdc_lists_length(lists.data()));
    EXPECT_EQ(2u, pdc_lists_length(lists.data() + 12));
}

TEST(Swap16, SwapsEveryWholeUnit)
{
    // With an odd byte count the last byte has no partner and stays in place.
    uint8_t b[] = {1, 2, 3, 4, 5};
    pdc_swap16(b, 5);
    EXPECT_EQ(Bytes({2, 1, 4, 3, 5}), std::vector<uint8_t>(b, b + 5));
}

}  // namespace
