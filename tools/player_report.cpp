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

std::string PlayerLine(const PlayerRecord &player)
{
    std::string line;
    for (const std::string &column : PlayerColumns(player))
        line += (line.empty() ? "" : "  ") + column;
    return line + "\n";
}

std::string PlayerTable(const std::vector<PlayerRecord> &players)
{
    const size_t kColumns = 7;
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Route", "Model", "Product code", "Serial", "Firmware", "Driver", "Language"});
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
    std::string out = "{\n";
    out += in + "\"route\": " + JsonString(FromAnsi(RouteName(p.connection))) + ",\n";
    out += in + "\"connection\": " + std::to_string(static_cast<unsigned long>(p.connection)) + ",\n";
    out += in + "\"model\": " + JsonString(FromAnsi(p.model)) + ",\n";
    out += in + "\"product_code\": [";
    for (size_t i = 0; i < sizeof p.productCode; ++i)
        out += (i ? ", " : "") + std::to_string(static_cast<unsigned>(p.productCode[i]));
    out += "],\n";
    out += in + "\"serial\": " + JsonString(FromAnsi(p.serial)) + ",\n";
    out += in + "\"firmware\": " + JsonVersion(p.firmware) + ",\n";
    out += in + "\"driver_version\": " + JsonVersion(p.driver) + ",\n";
    out += in + "\"language\": " + std::to_string(static_cast<unsigned long>(p.language)) + "\n";
    out += indent + "}";
    return out;
}

std::string PlayerChangeJson(const char *change, const PlayerRecord &player)
{
    return "{\"change\": " + JsonString(FromAnsi(change)) + ", \"player\": " + PlayerJsonObject(player, "") + "}\n";
}

std::string PlayerJson(const std::vector<PlayerRecord> &players)
{
    std::string out = "{\n  \"players\": [";
    for (size_t n = 0; n < players.size(); ++n) {
        out += n == 0 ? "\n" : ",\n";
        out += "    " + PlayerJsonObject(players[n], "    ");
    }
    out += players.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace host
