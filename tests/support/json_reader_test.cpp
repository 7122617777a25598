// The checks of the host's --json output and of clang's AST dumps are only as
// exact as this reader: each character as the code unit it denotes, nothing
// malformed or ambiguous let through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/json_reader.h"

using moskatest::JsonReader;
using moskatest::JsonSyntax;
using moskatest::JsonValue;
using moskatest::ParseJson;

namespace {

// Leaving the syntax argument out gives these same limits. The nesting test reads maxDepth from
// here, so its boundary follows the reader's default.
const JsonSyntax kDefault;
// Narrows only the characters and numbers accepted; the depth limit stays the default one.
const JsonSyntax kHost = JsonSyntax::AsciiIntegersOnly();

struct StringCase {
    std::string json;
    std::u16string units;
    std::string utf8;
};

TEST(JsonReader, StringsAreTheCodeUnitsTheyDenoteAndTheirUtf8ViewKeepsEveryDistinction)
{
    const StringCase cases[] = {
        {R"("a\"b\\c\/d\b\f\n\r\t")", u"a\"b\\c/d\b\f\n\r\t", "a\"b\\c/d\b\f\n\r\t"},
        {R"("\u0000")", std::u16string(1, u'\0'), std::string(1, '\0')},
        {R"("caf\u00e9 \u20AC")", u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
        {R"("\ud83c\udfb5")", u"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
        // Lone halves stay apart from each other and from any character.
        {R"("\ud83c?")", u"\xd83c?", "\xed\xa0\xbc?"},
        {R"("\udfb5\ud83c")", u"\xdfb5\xd83c", "\xed\xbe\xb5\xed\xa0\xbc"},
        // Raw UTF-8 becomes the same code units as its escapes.
        {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"", u"caf\u00e9 \u20ac \U0001F3B5",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
    };
    for (const StringCase &c : cases) {
        JsonValue v;
        ASSERT_TRUE(ParseJson(c.json, &v)) << c.json;
        EXPECT_EQ(JsonValue::String, v.kind) << c.json;
        EXPECT_EQ(c.units, v.text) << c.json;
        EXPECT_EQ(c.utf8, v.utf8()) << c.json;
    }
}

TEST(JsonReader, MembersStayInDocumentOrder)
{
    JsonValue v;
    // The escaped name is stored decoded, so the lookups below must spell it as the UTF-8 bytes c3
    // a9.
    ASSERT_TRUE(ParseJson(R"({"file": "b.h", "line": 2, "caf\u00e9": {"z": null, "y": true}, "a": [1, "x"]})", &v));
    std::vector<std::string> names;
    for (const auto &member : v.members)
        names.push_back(member.first);
    EXPECT_EQ((std::vector<std::string>{"file", "line", "caf\xc3\xa9", "a"}), names);
    EXPECT_EQ("b.h", v.str("file"));
    EXPECT_EQ(2, v["line"].number);
    EXPECT_EQ("z", v["caf\xc3\xa9"].members[0].first);
    EXPECT_TRUE(v["caf\xc3\xa9"].flag("y"));
    EXPECT_EQ(u"x", v["a"][1].text);
    EXPECT_EQ(nullptr, v.find("missing"));
    // An absent name or index yields one shared Null value with no members or items, so lookups
    // can be chained past a gap. A written null looks the same this way; only find() tells the two
    // apart.
    EXPECT_EQ(JsonValue::Null, v["missing"]["deeper"][3].kind);
}

TEST(JsonReader, ReadingIntoAValueAgainReplacesWhatItHeld)
{
    JsonValue v;
    ASSERT_TRUE(ParseJson(R"({"a": 1, "b": [1, 2]})", &v));
    // If the first object's members were still there, this "a" would be refused as a duplicate
    // name.
    ASSERT_TRUE(ParseJson(R"({"a": 2})", &v));
    ASSERT_EQ(1u, v.members.size());
    EXPECT_EQ(2, v["a"].number);
    // The failure leaves a half-filled array behind: an element is appended before it is read, so
    // both the 1 and an empty second item remain for the next parse to clear.
    EXPECT_FALSE(ParseJson("[1, x]", &v));
    ASSERT_TRUE(ParseJson("\"s\"", &v));
    EXPECT_EQ(JsonValue::String, v.kind);
    EXPECT_TRUE(v.items.empty());
}

// The value is compared only where integral is true.
struct NumberCase {
    const char *json;
    bool integral;
    int64_t value;
};

TEST(JsonReader, IntegersWithinInt64AreExactAndOtherNumbersAreRefusedWhereOnlyIntegersMayStand)
{
    // The spelling decides, not the value: 0.0 and 1e3 are whole but not integral. The range is
    // tested before each digit is added. At the final 8 of 9223372036854775808 the magnitude so
    // far, 922337203685477580, exceeds (INT64_MAX - 8) / 10 = 922337203685477579, so it is out of
    // range. With a minus sign the limit is one higher and the same digits fit, giving INT64_MIN.
    const NumberCase cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"4294967295", true, 4294967295},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"1.5", false, 0},
        {"0.0", false, 0},
        {"1e3", false, 0},
        {"-2.5E-3", false, 0},
        {"7E+2", false, 0},
    };
    for (const NumberCase &c : cases) {
        JsonValue v;
        ASSERT_TRUE(ParseJson(c.json, &v)) << c.json;
        EXPECT_EQ(JsonValue::Number, v.kind) << c.json;
        EXPECT_EQ(c.integral, v.integral) << c.json;
        if (c.integral) {
            EXPECT_EQ(c.value, v.number) << c.json;
        }
        JsonValue strict;
        // The host's syntax must accept exactly the numbers the default one calls integral.
        EXPECT_EQ(c.integral, ParseJson(c.json, &strict, kHost)) << c.json;
    }
}

struct RefusedCase {
    const char *why;
    std::string json;
    JsonSyntax syntax;
};

TEST(JsonReader, RefusesWhatIsNotOneWellFormedValue)
{
    const RefusedCase cases[] = {
        {"nothing", "", kDefault},
        {"only space", " \n\t", kDefault},
        {"unclosed object", R"({"a": 1)", kDefault},
        {"unclosed array", "[1, 2", kDefault},
        {"trailing comma in array", "[1,]", kDefault},
        {"trailing comma in object", R"({"a": 1,})", kDefault},
        {"missing colon", R"({"a" 1})", kDefault},
        {"missing comma", "[1 2]", kDefault},
        {"name not a string", "{1: 2}", kDefault},
        {"duplicate name", R"({"a": 1, "b": 2, "a": 3})", kDefault},
        {"duplicate name by escape", R"({"a": 1, "\u0061": 2})", kDefault},
        {"duplicate name in a nested object", R"([{"x": {"k": 1, "k": 1}}])", kDefault},
        {"text after the value", "{} x", kDefault},
        {"second value", "[] []", kDefault},
        {"second number", "1 2", kDefault},
        {"second string", R"("a""b")", kDefault},
        {"raw control character", "\"a\tb\"", kDefault},
        {"raw newline", "\"a\nb\"", kDefault},
        {"unknown escape", R"("\x41")", kDefault},
        {"bad hex digit", R"("\u12g4")", kDefault},
        {"short \\u escape", R"("\u12")", kDefault},
        {"unterminated string", R"("abc)", kDefault},
        {"escape at the end", "\"abc\\", kDefault},
        {"leading zero", "01", kDefault},
        {"minus alone", "-", kDefault},
        {"plus sign", "+1", kDefault},
        {"no fraction digits", "1.", kDefault},
        {"no integer digits", ".5", kDefault},
        {"no exponent digits", "1e", kDefault},
        {"cut literal", "tru", kDefault},
        {"literal in capitals", "True", kDefault},
        {"literal run on", "nullx", kDefault},
        {"cut UTF-8", "\"\xc3\"", kDefault},
        {"UTF-8 continuation alone", "\"\x80\"", kDefault},
        {"overlong UTF-8", "\"\xc0\xaf\"", kDefault},
        {"UTF-8 surrogate", "\"\xed\xa0\x80\"", kDefault},
        {"UTF-8 beyond U+10FFFF", "\"\xf4\x90\x80\x80\"", kDefault},
        {"non-ASCII byte where the writer escapes it", "\"caf\xc3\xa9\"", kHost},
        {"fraction where only integers stand", R"({"build": 1.0})", kHost},
    };
    for (const RefusedCase &c : cases) {
        JsonValue v;
        EXPECT_FALSE(ParseJson(c.json, &v, c.syntax)) << c.why;
    }
}

// Wraps inner in depth containers: Nested(2, '{', "1") gives {"k":{"k":1}}. Any opening other than
// '[' produces objects.
std::string Nested(int depth, char open, const std::string &inner)
{
    std::string text;
    for (int k = 0; k < depth; ++k)
        text += open == '[' ? "[" : "{\"k\":";
    text += inner;
    for (int k = 0; k < depth; ++k)
        text += open == '[' ? ']' : '}';
    return text;
}

TEST(JsonReader, NestingDeeperThanTheLimitIsRefused)
{
    JsonSyntax shallow;
    // The outermost value is at depth 0 and a container is refused once its depth reaches
    // maxDepth. With 3, containers may stand at depths 0, 1 and 2, and a number may still stand at
    // 3.
    shallow.maxDepth = 3;
    for (char open : {'[', '{'}) {
        JsonValue v;
        EXPECT_TRUE(ParseJson(Nested(3, open, "1"), &v, shallow)) << open;
        EXPECT_FALSE(ParseJson(Nested(4, open, "1"), &v, shallow)) << open;
        // An empty array counts as a level too: this one would open at depth 3.
        EXPECT_FALSE(ParseJson(Nested(3, open, "[]"), &v, shallow)) << open;
        EXPECT_TRUE(ParseJson(Nested(kDefault.maxDepth, open, "1"), &v)) << open;
        EXPECT_FALSE(ParseJson(Nested(kDefault.maxDepth + 1, open, "1"), &v)) << open;
    }
    // Far past the limit is refused, not a stack overflow.
    JsonValue v;
    // The text is unclosed, so it would be refused at any limit; what matters is that recursion
    // ends at maxDepth, before the next bracket is taken.
    EXPECT_FALSE(ParseJson(std::string(1000000, '['), &v));
}

TEST(JsonReader, SaysWhereReadingStopped)
{
    // The reader keeps a reference to the text, not a copy, so the string must be a named object
    // that outlives it.
    const std::string text = R"({"a": [1, 2, x]})";
    JsonValue v;
    JsonReader reader(text);
    EXPECT_FALSE(reader.parse(&v));
    // White space is skipped before a value is tried, and neither a failed literal nor a number
    // without a digit moves the position here, so it rests on the x itself, index 13.
    EXPECT_EQ(text.find('x'), reader.position());
}

}  // namespace
