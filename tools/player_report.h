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

// The columns of the watch's lines, fixed in width so that lines printed as
// changes come stay aligned under the header (a wider value pushes the rest
// of its line on); time is the local time of the change.
std::string WatchHeader();
std::string WatchLine(const std::string &time, const char *change, const PlayerRecord &player);

// One JSON object on one line (JSON Lines): {"time": time, "change": change,
// "player": {...}}, the player's object as PlayerJson has it.
std::string WatchJsonLine(const std::string &time, const char *change, const PlayerRecord &player);

// Whether two copies are of one player as the plug-in reported it.
bool SamePlayer(const PlayerRecord &a, const PlayerRecord &b);

}  // namespace host
