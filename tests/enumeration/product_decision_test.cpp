// The decision record, its list of reasons, and the report that turns what
// the routes tell into decisions.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "enumeration/decision_report.h"
#include "enumeration/product_decision.h"

// Checks the decision record from C and C++, the table of reasons, and the report that sends
// records to a host callback. The table is expanded from the reason macro and compared with the
// lookup function. The report tests pass a local collector through the 32-bit context, where the
// callback copies each record and its strings for the assertions that follow. Each device is begun
// first, then described, then reported, passed over or kept; a kept one yields its record only
// once it is resumed and reported.
extern "C" int moska_product_decision_c_size(void);
extern "C" int moska_product_decision_c_reason(void);

namespace {

struct Listed {
    uint32_t number;
    const char *name;
    const char *text;
};

// Expands PRODUCT_REASON_LIST into rows, with each identifier turned into a string for failure
// messages, so a reason added to the list is tested without an edit here.
const std::vector<Listed> &List()
{
    static const std::vector<Listed> list = {
#define PRODUCT_REASON_ROW(number, name, text) {number, #name, text},
        PRODUCT_REASON_LIST(PRODUCT_REASON_ROW)
#undef PRODUCT_REASON_ROW
    };
    return list;
}

TEST(ProductDecision, CAndCppAgreeOnTheRecord)
{
    // The literal 52 pins the size itself; comparing only the two sizeof values would let both
    // change together unnoticed.
    EXPECT_EQ(52, moska_product_decision_c_size());
    EXPECT_EQ(52u, sizeof(ProductDecision));
    EXPECT_EQ(54, moska_product_decision_c_reason());
}

// A host keys its own table on the numbers: one number per cause, each with
// a text of its own that a console shows as it is.
TEST(ProductDecision, EveryReasonHasItsOwnNumberAndItsOwnPlainText)
{
    std::set<uint32_t> numbers;
    std::set<std::string> texts;
    for (const Listed &r : List()) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(numbers.insert(r.number).second) << "number used twice";
        EXPECT_TRUE(texts.insert(r.text).second) << "text used twice";
        const std::string text = r.text;
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 120u);
        // Control characters such as a newline fail this range, and so do bytes above 0x7e,
        // whether char is signed or not.
        for (char c : text)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "not plain ASCII";
        EXPECT_STREQ(r.text, moska::ProductReasonText(r.number));
    }
    EXPECT_EQ(0u, List().front().number);
    // An unlisted number must give an empty string, not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ("", moska::ProductReasonText(1000));
}

struct Seen {
    std::vector<ProductDecision> records;
    std::vector<std::vector<std::string>> texts;
};

// The context is the address of a Seen, which fits only where pointers are 32 bits wide. The
// strings are copied because the record holds just pointers to them, and each must be non-null to
// build a std::string. Their order here is the order the expected lists use.
void __stdcall Keep(const ProductDecision *d, uint32_t context)
{
    Seen *seen = reinterpret_cast<Seen *>(context);
    seen->records.push_back(*d);
    seen->texts.push_back({d->pszDevicePath, d->pszInterfacePath, d->pszInstanceId, d->pszManufacturer, d->pszName,
                           d->pszSerialNumber});
}

TEST(DecisionReport, EachDecisionNamesOnlyItsOwnDeviceAndCarriesItsFirstCaveat)
{
    Seen seen;
    moska::DecisionReport report(&Keep, reinterpret_cast<uint32_t>(&seen));
    report.BeginDevice(moska::kDriverRoute, 1);
    report.DevicePath("path1");
    report.Interface("path1", "ID1");
    report.Caveat(PRODUCT_REASON_DRIVER_REPORTED_NO_SERIAL, 0);
    report.Caveat(PRODUCT_REASON_DRIVER_REPORTED_NO_DRIVER_FILE, 0);
    report.Reported();
    report.BeginDevice(moska::kDriverRoute, 2);
    report.PassedOver(PRODUCT_REASON_DRIVER_PATH_LENGTH_FAILED, 0x1f);
    report.RouteEndedByHost(moska::kDriverRoute, PRODUCT_REASON_DRIVER_ENDED_BY_HOST);

    ASSERT_EQ(3u, seen.records.size());
    EXPECT_EQ(PRODUCT_OUTCOME_REPORTED, seen.records[0].dwOutcome);
    EXPECT_EQ(uint32_t(PRODUCT_REASON_DRIVER_REPORTED_NO_SERIAL), seen.records[0].dwReason);
    EXPECT_EQ((std::vector<std::string>{"path1", "path1", "ID1", "", "", ""}), seen.texts[0]);
    EXPECT_EQ(2u, seen.records[1].dwDeviceNumber);
    EXPECT_EQ(0x1fu, seen.records[1].dwDetail);
    // Nothing of device 1, such as "path1", may carry over into the record of device 2.
    EXPECT_EQ((std::vector<std::string>(6, "")), seen.texts[1]);
    EXPECT_EQ(PRODUCT_OUTCOME_ENDED_BY_HOST, seen.records[2].dwOutcome);
    EXPECT_EQ(0u, seen.records[2].dwDeviceNumber);
    for (const ProductDecision &d : seen.records) {
        EXPECT_EQ(sizeof(ProductDecision), d.cbSize);
        EXPECT_EQ(moska::kDriverRoute, d.dwRoute);
        // The stored record is a shallow copy, so pszReason is read after the callback has
        // returned and its text must outlive that call.
        EXPECT_STREQ(moska::ProductReasonText(d.dwReason), d.pszReason);
    }
}

// The media-device-manager route decides devices it keeps only when it
// reports them, after the whole walk.
TEST(DecisionReport, KeptDevicesComeBackWithWhatWasLearntOfThem)
{
    Seen seen;
    moska::DecisionReport report(&Keep, reinterpret_cast<uint32_t>(&seen));
    report.BeginDevice(moska::kMtpRoute, 1);
    report.Caveat(PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_MALFORMED, 0);
    report.DeviceIdentity("Maker", "Model A", "");
    // Keep sends no record. Its argument is the index Resume takes later, not the device number:
    // device 3 is kept as 1.
    report.Keep(0);
    report.BeginDevice(moska::kMtpRoute, 2);
    report.DeviceIdentity("Other", "Model B", "S2");
    report.PassedOver(PRODUCT_REASON_MTP_NOT_MAKER, 0);
    report.BeginDevice(moska::kMtpRoute, 3);
    report.DeviceIdentity("Maker", "Model C", "S3");
    report.Keep(1);

    // Resuming in the reverse order shows that the index selects the device, with its own number,
    // identity and caveat.
    report.Resume(1);
    report.Reported();
    report.Resume(0);
    report.Reported();

    ASSERT_EQ(3u, seen.records.size());
    EXPECT_EQ(uint32_t(PRODUCT_REASON_MTP_NOT_MAKER), seen.records[0].dwReason);
    EXPECT_EQ(3u, seen.records[1].dwDeviceNumber);
    EXPECT_EQ(uint32_t(PRODUCT_REASON_REPORTED), seen.records[1].dwReason);
    EXPECT_EQ((std::vector<std::string>{"", "", "", "Maker", "Model C", "S3"}), seen.texts[1]);
    EXPECT_EQ(1u, seen.records[2].dwDeviceNumber);
    EXPECT_EQ(uint32_t(PRODUCT_REASON_MTP_REPORTED_DEVICE_INFO_MALFORMED), seen.records[2].dwReason);
    EXPECT_EQ((std::vector<std::string>{"", "", "", "Maker", "Model A", ""}), seen.texts[2]);
}

}  // namespace
