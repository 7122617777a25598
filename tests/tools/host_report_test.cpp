#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/json_value.h"
#include "tools/json_text.h"
#include "tools/player_report.h"

namespace {

using hosttest::JsonValue;
using host::PlayerRecord;

struct EscapeCase {
    std::u16string text;
    std::string json;
};

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsTheRestAscii)
{
    const EscapeCase cases[] = {
        {u"", "\"\""},
        {u"Vantrel Lumo Corso", "\"Vantrel Lumo Corso\""},
        {u"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::u16string(u"\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::u16string(1, u'\0'), "\"\\u0000\""},
        {u"caf\u00e9 \u20ac", "\"caf\\u00e9 \\u20ac\""},
        {u"\U0001F3B5", "\"\\ud83c\\udfb5\""},
    };
    for (const EscapeCase &c : cases) {
        EXPECT_EQ(c.json, host::JsonString(c.text));
        JsonValue back;
        ASSERT_TRUE(hosttest::ParseJson(host::JsonString(c.text), &back)) << c.json;
        EXPECT_EQ(c.text, back.text) << c.json;
    }
}

std::vector<PlayerRecord> TwoPlayers()
{
    PlayerRecord a;
    a.connection = 1;
    a.model = "Vantrel Lumo Arden";
    const uint8_t codeA[8] = {2, 46, 0, 2, 0, 0, 0, 30};
    std::copy(codeA, codeA + 8, a.productCode);
    a.serial = "0102030405060708090a0b0c0d0e0f10";
    a.firmware = {2, 3, 261};
    a.driver = {5, 12, 3};
    a.language = 0x40;
    PlayerRecord b;
    b.connection = 7;
    b.model = "Odd \"one\"";
    b.productCode[7] = 255;
    b.serial = "tab\there\x1b[2J";
    b.firmware = {4294967295u, 0, 1};
    return {a, b};
}

TEST(PlayerJson, EveryFieldSurvivesAReadBack)
{
    JsonValue root;
    std::string text = host::PlayerJson(TwoPlayers());
    ASSERT_TRUE(hosttest::ParseJson(text, &root)) << text;
    const JsonValue &players = root["players"];
    ASSERT_EQ(2u, players.items.size());
    EXPECT_EQ("driver", players[0]["route"].ascii());
    EXPECT_EQ(1, players[0]["connection"].number);
    EXPECT_EQ("Vantrel Lumo Arden", players[0]["model"].ascii());
    EXPECT_EQ(30, players[0]["product_code"][7].number);
    EXPECT_EQ(261, players[0]["firmware"]["build"].number);
    EXPECT_EQ(12, players[0]["driver_version"]["minor"].number);
    EXPECT_EQ(64, players[0]["language"].number);
    EXPECT_EQ("mtp", players[1]["route"].ascii());
    EXPECT_EQ("Odd \"one\"", players[1]["model"].ascii());
    EXPECT_EQ("tab\there\x1b[2J", players[1]["serial"].ascii());
    EXPECT_EQ(255, players[1]["product_code"][7].number);
    EXPECT_EQ(4294967295, players[1]["firmware"]["major"].number);
}

TEST(PlayerJson, NoPlayersIsAnEmptyList)
{
    JsonValue root;
    ASSERT_TRUE(hosttest::ParseJson(host::PlayerJson({}), &root));
    EXPECT_EQ(JsonValue::Array, root["players"].kind);
    EXPECT_TRUE(root["players"].items.empty());
}

TEST(PlayerTable, ColumnsLineUpAndPlayersTextsCannotSteerTheTerminal)
{
    std::string table = host::PlayerTable(TwoPlayers());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(table.substr(start, end - start));
    ASSERT_EQ(4u, lines.size()) << table;
    EXPECT_EQ("2 players found", lines[3]);
    const size_t model = lines[0].find("Model"), serial = lines[0].find("Serial");
    EXPECT_EQ(model, lines[1].find("Vantrel Lumo Arden"));
    EXPECT_EQ(model, lines[2].find("Odd \"one\""));
    EXPECT_EQ(serial, lines[1].find("0102030405060708090a0b0c0d0e0f10"));
    EXPECT_EQ(serial, lines[2].find("tab?here?[2J"));
    EXPECT_EQ(0u, lines[2].find("mtp "));
    EXPECT_NE(std::string::npos, lines[1].find("02 2e 00 02 00 00 00 1e"));
    EXPECT_NE(std::string::npos, lines[1].find("  0x00040"));
    EXPECT_EQ(std::string::npos, table.find('\x1b'));
    EXPECT_EQ("Route  Model  Product code  Serial  Firmware  Driver  Language\n0 players found\n",
              host::PlayerTable({}));
}

}  // namespace
