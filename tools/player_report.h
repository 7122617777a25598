#pragma once

// How the scan command shows the players it collected: an aligned table for
// a person, or JSON for a program.

#include <string>
#include <vector>

#include "tools/player_record.h"

namespace host {

// Header, one row per player, then a closing line with the number found.
std::string PlayerTable(const std::vector<PlayerRecord> &players);

// {"players": [ {...}, ... ]} with one object per player; texts are
// converted from the ANSI code page and escaped.
std::string PlayerJson(const std::vector<PlayerRecord> &players);

// One player's object of that JSON, its closing brace at `indent`.
std::string PlayerJsonObject(const PlayerRecord &player, const std::string &indent);

// One player as one line of the table's columns (no header, no alignment
// across lines), for a report that prints players as they come.
std::string PlayerLine(const PlayerRecord &player);

// {"change": change, "player": {...}} and a newline: one JSON text per
// change, the player's object as PlayerJson has it.
std::string PlayerChangeJson(const char *change, const PlayerRecord &player);

}  // namespace host
