#include "tools/player_report.h"

#include <algorithm>
#include <cstdio>

#include "tools/console_text.h"
#include "tools/json_text.h"

namespace host {

std::string RouteName(uint32_t connection)
{
    switch (connection) {
    case 1: return "driver";
    case 7: return "mtp";
    // An unknown value stays visible: 3 gives "connection 3".
    default: return "connection " + std::to_string(static_cast<unsigned long>(connection));
    }
}

namespace {

std::string VersionText(const PlayerVersion &v)
{
    return std::to_string(static_cast<unsigned long>(v.major)) + "." +
           std::to_string(static_cast<unsigned long>(v.minor)) + "." +
           std::to_string(static_cast<unsigned long>(v.build));
}

// Taking the array by reference keeps its length in the type, so the loop covers exactly 8 bytes.
// Bytes 0x0a and 0x1f come out as "0a 1f".
std::string CodeText(const uint8_t (&code)[8])
{
    std::string out;
    for (uint8_t b : code) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b);
        if (!out.empty())
            out += ' ';
        out += hex;
    }
    return out;
}

std::string JsonVersion(const PlayerVersion &v)
{
    return "{\"major\": " + std::to_string(static_cast<unsigned long>(v.major)) +
           ", \"minor\": " + std::to_string(static_cast<unsigned long>(v.minor)) +
           ", \"build\": " + std::to_string(static_cast<unsigned long>(v.build)) + "}";
}

std::vector<std::string> PlayerColumns(const PlayerRecord &p)
{
    char language[16];
    std::snprintf(language, sizeof language, "0x%05lx", static_cast<unsigned long>(p.language));
    return {RouteName(p.connection), Printable(p.model), CodeText(p.productCode), Printable(p.serial),
            VersionText(p.firmware), VersionText(p.driver), language};
}

}  // namespace

namespace {

const char *const kPlayerHeadings[] = {"Route", "Model", "Product code", "Serial", "Firmware", "Driver", "Language"};
// Wide enough for the routes, the model names of the plug-in's tables, the
// eight code bytes, a 32-digit serial and three-part versions.
const size_t kWatchWidths[] = {12, 7, 6, 24, 23, 32, 11, 11, 8};

std::string Aligned(const std::vector<std::string> &columns)
{
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        line += columns[i];
        if (i + 1 < columns.size())
            line += std::string(columns[i].size() < kWatchWidths[i] ? kWatchWidths[i] - columns[i].size() + 2 : 2, ' ');
    }
    return line + "\n";
}

// The player's members in order, each as "name": value, joined by between:
// one object's text, pretty or on one line.
std::string PlayerJsonMembers(const PlayerRecord &p, const std::string &between)
{
    std::string code = "[";
    for (size_t i = 0; i < sizeof p.productCode; ++i)
        code += (i ? ", " : "") + std::to_string(static_cast<unsigned>(p.productCode[i]));
    code += "]";
    const std::string members[] = {
        "\"route\": " + JsonString(FromAnsi(RouteName(p.connection))),
        "\"connection\": " + std::to_string(static_cast<unsigned long>(p.connection)),
        "\"model\": " + JsonString(FromAnsi(p.model)),
        "\"product_code\": " + code,
        "\"serial\": " + JsonString(FromAnsi(p.serial)),
        "\"firmware\": " + JsonVersion(p.firmware),
        "\"driver_version\": " + JsonVersion(p.driver),
        "\"language\": " + std::to_string(static_cast<unsigned long>(p.language)),
    };
    std::string out;
    for (const std::string &m : members)
        out += (out.empty() ? "" : between) + m;
    return out;
}

}  // namespace

std::string WatchHeader()
{
    std::vector<std::string> columns = {"Time", "Change"};
    for (const char *heading : kPlayerHeadings)
        columns.push_back(heading);
    return Aligned(columns);
}

std::string WatchLine(const std::string &time, const char *change, const PlayerRecord &player)
{
    std::vector<std::string> columns = {time, change};
    for (const std::string &column : PlayerColumns(player))
        columns.push_back(column);
    return Aligned(columns);
}

std::string WatchJsonLine(const std::string &time, const char *change, const PlayerRecord &p)
{
    return "{\"time\": " + JsonString(FromAnsi(time)) + ", \"change\": " + JsonString(FromAnsi(change)) +
           ", \"player\": {" + PlayerJsonMembers(p, ", ") + "}}\n";
}

bool SamePlayer(const PlayerRecord &a, const PlayerRecord &b)
{
    return a.connection == b.connection && a.model == b.model &&
           std::equal(a.productCode, a.productCode + sizeof a.productCode, b.productCode) && a.serial == b.serial &&
           a.firmware.major == b.firmware.major && a.firmware.minor == b.firmware.minor &&
           a.firmware.build == b.firmware.build && a.driver.major == b.driver.major &&
           a.driver.minor == b.driver.minor && a.driver.build == b.driver.build && a.language == b.language;
}

std::string PlayerTable(const std::vector<PlayerRecord> &players)
{
    const size_t kColumns = 7;
    std::vector<std::vector<std::string>> rows;
    rows.push_back(std::vector<std::string>(std::begin(kPlayerHeadings), std::end(kPlayerHeadings)));
    for (const PlayerRecord &p : players)
        rows.push_back(PlayerColumns(p));
    size_t width[kColumns] = {};
    for (const auto &row : rows)
        for (size_t i = 0; i < kColumns; ++i)
            width[i] = std::max(width[i], row[i].size());

    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < kColumns; ++i) {
            line += row[i];
            if (i + 1 < kColumns)
                line += std::string(width[i] - row[i].size() + 2, ' ');
        }
        out += line + "\n";
    }
    out += std::to_string(players.size()) + (players.size() == 1 ? " player found\n" : " players found\n");
    return out;
}

std::string PlayerJsonObject(const PlayerRecord &p, const std::string &indent)
{
    const std::string in = indent + "  ";
    return "{\n" + in + PlayerJsonMembers(p, ",\n" + in) + "\n" + indent + "}";
}

std::string PlayerJson(const std::vector<PlayerRecord> &players)
{
    std::string out = "{\n  \"players\": [";
    for (size_t n = 0; n < players.size(); ++n) {
        out += n == 0 ? "\n" : ",\n";
        out += "    " + PlayerJsonObject(players[n], "    ");
    }
    // Without players the array closes on the line it opened on, as "players": [].
    out += players.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace host
