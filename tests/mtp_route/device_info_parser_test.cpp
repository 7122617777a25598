/*
 * Feeds hand-built MTP device-info datasets to the parser and checks which of the four text fields
 * come out filled, empty or terminated. Dataset appends little-endian values to a byte vector,
 * full() builds a complete report with it, and parse() runs the walk on a chosen prefix of those
 * bytes and hands back the record. Later tests wrap the same bytes in a response block limited by
 * three sizes, compare the command block byte for byte, and run a table of texts through the
 * firmware version parser.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mtp_route/device_info_parser.h"
#include "mtp_route/firmware_version.h"
#include "tests/support/guard_page_buffer.h"

using moskatest::GuardPageBuffer;
using namespace moska;

namespace {

// Values are appended in call order, so a test must add the fields in the order they are walked:
// header, manufacturer, model, firmware version, serial number.
struct Dataset {
    std::vector<uint8_t> b;
    void u16(uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    // The count byte includes the closing null: "1.21.02e" gives 9, then 18 bytes of units. An
    // empty string is the single byte 0 with no null unit. A one-byte count limits s to 254
    // characters.
    void str(const std::string &s)
    {
        if (s.empty())
            return b.push_back(0);
        b.push_back(uint8_t(s.size() + 1));
        for (char c : s)
            u16(uint8_t(c));
        u16(0);
    }
    // The vendor count covers the 'v' units alone, with no null among them, so the string can only
    // be skipped by its count. The zero after it is the functional mode; then come an array of
    // three operation codes and four empty arrays. With 5 vendor units the header takes 47 bytes.
    void header(size_t vendorUnits = 5)
    {
        u16(100);
        u32(6);
        u16(100);
        b.push_back(uint8_t(vendorUnits));
        for (size_t i = 0; i < vendorUnits; ++i)
            u16('v');
        u16(0);
        u32(3);
        u16(0x1001), u16(0x1002), u16(0x1003);
        for (int i = 0; i < 4; ++i)
            u32(0);
    }
    size_t mark() const { return b.size(); }
};

std::string text(const uint16_t *units)
{
    std::string s;
    // The bound is tested first, so a field without a null yields all its units instead of a read
    // past its end.
    for (size_t i = 0; i < kMdmTextUnits && units[i]; ++i)
        s += char(units[i]);
    return s;
}

bool terminated(const uint16_t (&field)[kMdmTextUnits])
{
    for (uint16_t u : field)
        if (u == 0)
            return true;
    return false;
}

// The first `size` bytes of the dataset and the record it fills each end at
// an inaccessible page, so a byte read or written too far faults.
MdmDeviceInfo parse(const std::vector<uint8_t> &data, size_t size)
{
    GuardPageBuffer input(data.data(), size);
    GuardPageBuffer output(sizeof(MdmDeviceInfo), 0);
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // with a result cannot do.
    EXPECT_TRUE(input.valid() && output.valid());
    MdmDeviceInfo &info = output.as<MdmDeviceInfo>();
    ParseDeviceInfoDataset(input.bytes(), size, &info);
    EXPECT_TRUE(terminated(info.manufacturer) && terminated(info.modelName) && terminated(info.serialNumber) &&
                terminated(info.firmwareVersion));
    // The record is copied out, since info refers to guarded memory that goes away with output.
    return info;
}

Dataset full(size_t vendorUnits = 5)
{
    Dataset d;
    d.header(vendorUnits);
    d.str("Vantrel Technology Ltd");
    d.str("Vantrel Lumo Arden");
    d.str("1.21.02e");
    d.str("SER-0042");
    return d;
}

}  // namespace

TEST(DeviceInfoParser, FourStringsLandInTheirFields)
{
    // Each vendor unit moves the later fields by two bytes. At 200 units that is 400 bytes, so an
    // offset kept in a single byte would miss the manufacturer.
    for (size_t vendorUnits : {0u, 5u, 200u, 254u}) {
        Dataset d = full(vendorUnits);
        MdmDeviceInfo info = parse(d.b, d.b.size());
        EXPECT_EQ("Vantrel Technology Ltd", text(info.manufacturer)) << vendorUnits;
        EXPECT_EQ("Vantrel Lumo Arden", text(info.modelName));
        EXPECT_EQ("1.21.02e", text(info.firmwareVersion));
        EXPECT_EQ("SER-0042", text(info.serialNumber));
    }
}

TEST(DeviceInfoParser, WalkEndsAtTheFieldThatRunsPastTheEnd)
{
    Dataset d;
    d.header();
    d.str("Vantrel Technology Ltd");
    d.str("Vantrel Lumo Arden");
    size_t afterModel = d.mark();
    d.str("1.21.02e");
    size_t afterFirmware = d.mark();
    d.str("SER-0042");

    // Cut right after the Model string, and in the middle of later strings.
    MdmDeviceInfo a = parse(d.b, afterModel);
    EXPECT_EQ("Vantrel Lumo Arden", text(a.modelName));
    EXPECT_EQ("", text(a.firmwareVersion));
    EXPECT_EQ("", text(a.serialNumber));

    // Three bytes of the serial number are its count, 9, and one whole unit. Nothing of a string
    // that does not fit is stored, not even its first letter.
    MdmDeviceInfo b = parse(d.b, afterFirmware + 3);
    EXPECT_EQ("1.21.02e", text(b.firmwareVersion));
    EXPECT_EQ("", text(b.serialNumber));

    // Only the last byte of the firmware string's null is missing, yet the whole field stays
    // empty.
    MdmDeviceInfo c = parse(d.b, afterFirmware - 1);
    EXPECT_EQ("Vantrel Lumo Arden", text(c.modelName));
    EXPECT_EQ("", text(c.firmwareVersion));

    // Every shorter cut stays inside the bytes and leaves terminated fields.
    for (size_t n = 0; n < d.b.size(); ++n)
        parse(d.b, n);
}

TEST(DeviceInfoParser, CountsThatPointPastTheEndStopTheWalk)
{
    // Doubled in 32 bits, 0x80000001 becomes 2, which would pass a check against the 60 bytes
    // behind the count. A vendor count of 255 asks for 510 bytes where 86 follow.
    struct Case {
        const char *what;
        uint32_t arrayCount;
        uint8_t vendorUnits;
    } cases[] = {
        {"huge array count", 0xFFFFFFFFu, 3},
        {"count that wraps when doubled", 0x80000001u, 3},
        {"count one past the end", 0, 3},
        {"vendor string past the end", 0, 255},
    };
    for (const Case &c : cases) {
        Dataset d;
        d.u16(100), d.u32(6), d.u16(100);
        d.b.push_back(c.vendorUnits);
        for (int i = 0; i < (c.vendorUnits == 255 ? 10 : c.vendorUnits); ++i)
            d.u16('v');
        d.u16(0);
        uint32_t count = c.arrayCount;
        if (std::string(c.what) == "count one past the end")
            count = 40;  // 80 bytes, more than what is left below
        d.u32(count);
        for (int i = 0; i < 30; ++i)
            d.u16(0x41);
        MdmDeviceInfo info = parse(d.b, d.b.size());
        EXPECT_EQ("", text(info.manufacturer)) << c.what;
        EXPECT_EQ("", text(info.modelName)) << c.what;
    }
}

TEST(DeviceInfoParser, StringWithoutTerminatorIsTerminatedInItsField)
{
    Dataset d;
    d.header();
    d.b.push_back(255);  // 255 units, none of them null
    for (int i = 0; i < 255; ++i)
        d.u16('M');
    d.str("");
    MdmDeviceInfo info = parse(d.b, d.b.size());
    // All 255 units are kept and the null goes to index 255, so the field needs room for 256
    // units.
    EXPECT_EQ(std::string(255, 'M'), text(info.manufacturer));
    EXPECT_EQ(0, info.manufacturer[255]);
    EXPECT_EQ("", text(info.modelName));
}

// Whether the walk got to the end tells a report that lacks its serial
// number from one whose device has none.
TEST(DeviceInfoParser, WalkSaysWhetherItReachedTheEnd)
{
    Dataset d = full();
    MdmDeviceInfo info{};
    EXPECT_TRUE(ParseDeviceInfoDataset(d.b.data(), d.b.size(), &info));
    EXPECT_FALSE(ParseDeviceInfoDataset(d.b.data(), d.b.size() - 1, &info));
    // Seven bytes end halfway through the third header value, which occupies offsets 6 and 7.
    EXPECT_FALSE(ParseDeviceInfoDataset(d.b.data(), 7, &info));
    EXPECT_FALSE(ParseDeviceInfoDataset(nullptr, 0, &info));
}

TEST(DeviceInfoParser, ResponseIsBoundedByAnnouncedReturnedAndBufferSizes)
{
    Dataset d = full();
    std::vector<uint8_t> response(kMtpResponseDataOffset + d.b.size() + 64, 0xCC);
    std::memcpy(response.data() + kMtpResponseDataOffset, d.b.data(), d.b.size());
    // Changes the shared block in place, so an announced size holds for every later run until the
    // next call.
    auto announce = [&](uint32_t n) { std::memcpy(response.data() + kMtpResponseSizeOffset, &n, 4); };
    // The block is cut to its capacity and ends at an inaccessible page.
    auto run = [&](size_t capacity, size_t returned) {
        GuardPageBuffer block(response.data(), capacity);
        GuardPageBuffer output(sizeof(MdmDeviceInfo), 0);
        EXPECT_TRUE(block.valid() && output.valid());
        MdmDeviceInfo &info = output.as<MdmDeviceInfo>();
        ParseDeviceInfoResponse(block.bytes(), capacity, returned, &info);
        return text(info.serialNumber);
    };
    const size_t whole = kMtpResponseDataOffset + d.b.size();

    announce(uint32_t(d.b.size()));
    EXPECT_EQ("SER-0042", run(response.size(), whole));
    // An announced size far larger than the buffer: the buffer bounds the walk.
    announce(0xFFFFFFF0u);
    EXPECT_EQ("SER-0042", run(whole, whole));
    // Two bytes less cut off the serial number's null unit, and the field stays empty.
    EXPECT_EQ("", run(whole - 2, kMtpResponseBufferSize));
    // The announced size bounds it when it is the smallest.
    announce(uint32_t(d.b.size() - 2));
    EXPECT_EQ("", run(response.size(), response.size()));
    // So does the number of bytes the device manager says it returned.
    announce(uint32_t(d.b.size()));
    EXPECT_EQ("", run(response.size(), whole - 1));
    // Blocks too short to hold a size give nothing at all.
    EXPECT_EQ("", run(29, 29));
    EXPECT_EQ("", run(response.size(), 10));
}

TEST(DeviceInfoParser, CommandBlockAsksForDeviceInfoWithADataPhase)
{
    uint8_t block[kMtpCommandBlockSize];
    // The filler makes any byte that the builder leaves unwritten show up in the comparison.
    std::memset(block, 0xEE, sizeof block);
    BuildGetDeviceInfoCommand(block);
    // The first two bytes are operation 0x1001, low byte first. The 1 at offset 26 requests the
    // data phase.
    const uint8_t expected[kMtpCommandBlockSize] = {0x01, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0,    0,    0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, block, sizeof block));
}

TEST(FirmwareVersion, NumbersFromTheText)
{
    // Major and minor count only when a dot follows them, so "1.20" has minor 0 and "120" has no
    // major. The build loses its last character, whatever it is: "02e" gives 2, "02" gives 0 and
    // "456" gives 45. A number too large for 31 bits stops at 0x7fffffff.
    struct Case {
        const char *text;
        uint32_t major, minor, build;
    } cases[] = {
        {"1.21.02e", 1, 21, 2}, {"1.21.02", 1, 21, 0}, {"1.20", 1, 0, 0},   {"120", 0, 0, 0},
        {"1.", 1, 0, 0},        {"", 0, 0, 0},         {"x.y.zzz", 0, 0, 0}, {"2.3.456", 2, 3, 45},
        {"99999999999.1.123", 0x7fffffffu, 1, 12},     {".5.123", 0, 5, 12},
    };
    for (const Case &c : cases) {
        FirmwareNumbers v = ParseFirmwareVersion(c.text);
        EXPECT_EQ(c.major, v.major) << c.text;
        EXPECT_EQ(c.minor, v.minor) << c.text;
        EXPECT_EQ(c.build, v.build) << c.text;
    }
    FirmwareNumbers none = ParseFirmwareVersion(nullptr);
    EXPECT_EQ(0u, none.major + none.minor + none.build);
}
