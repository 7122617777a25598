// A JSON reader that keeps the members of each object in their order, for
// clang's AST dumps, whose source locations are written relative to the one
// before (a "file" appears only where it changes). Strings keep their bytes;
// \u escapes outside ASCII become '?', which no name the checks compare has.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace abitest {

// Parses a whole JSON text by recursive descent into a tree of nodes. The parser's value method
// picks a branch from the next character and calls itself for nested items, filling each child in
// place inside its parent. One cursor, shared by all the helpers, moves forward only, and a false
// result passes straight up through every level, leaving the cursor near the trouble for position
// to report. After a failure the tree holds whatever was read so far. Lookups on a node treat a
// missing member and one of the wrong kind alike.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text;  // a string's bytes, a number's or literal's spelling
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Linear search in file order; with duplicate names the first wins. Nodes that are not objects
    // have no members and give null.
    const Json *find(const std::string &name) const
    {
        for (const auto &member : members)
            if (member.first == name)
                return &member.second;
        return nullptr;
    }
    // An empty result can mean absent, not a string, or truly empty; use find to tell them apart.
    std::string str(const std::string &name) const
    {
        const Json *value = find(name);
        return value != nullptr && value->kind == String ? value->text : std::string();
    }
    bool flag(const std::string &name) const
    {
        const Json *value = find(name);
        return value != nullptr && value->kind == Bool && value->text == "true";
    }
};

class JsonParser {
public:
    // Keeps a reference, so the text must outlive the parser.
    explicit JsonParser(const std::string &s) : s_(s) {}

    // Expects a fresh node, because strings and containers are appended to. Text after the value
    // fails: "{} x" stops at 3 of 4 bytes.
    bool parse(Json *out)
    {
        if (!value(out, 0))
            return false;
        space();
        return i_ == s_.size();
    }
    // After a failure this may be one past the offending byte: "[1 2]" gives 4, though the 2 is at
    // 3.
    size_t position() const { return i_; }

private:
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // A text that ends early compares unequal. The character after the word is left to the caller,
    // so "truex" fails there.
    bool literal(const char *word, Json *out, Json::Kind kind)
    {
        size_t n = std::char_traits<char>::length(word);
        if (s_.compare(i_, n, word) != 0)
            return false;
        i_ += n;
        out->kind = kind;
        out->text = word;
        return true;
    }
    bool string(std::string *out)
    {
        if (i_ >= s_.size() || s_[i_] != '"')
            return false;
        ++i_;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            // Escapes are consumed together with their backslash, so an escaped quote never
            // reaches the closing test above.
            if (i_ >= s_.size())
                return false;
            char e = s_[i_++];
            switch (e) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                if (i_ + 4 > s_.size())
                    return false;
                unsigned v = 0;
                for (int k = 0; k < 4; ++k) {
                    char h = s_[i_++];
                    // Four bits per digit, high digit first: 0041 becomes 0x41, 'A'. A surrogate
                    // pair is two escapes and so yields two question marks.
                    v <<= 4;
                    if (h >= '0' && h <= '9') v |= unsigned(h - '0');
                    else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
                    else return false;
                }
                out->push_back(v < 0x80 ? char(v) : '?');
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool value(Json *out, int depth)
    {
        // Bounds the recursion and so the stack; the root is depth 0, and a value at depth 513 is
        // refused.
        if (depth > 512)
            return false;
        space();
        if (i_ >= s_.size())
            return false;
        char c = s_[i_];
        if (c == '{') {
            out->kind = Json::Object;
            ++i_;
            space();
            // Empty objects are settled here because the loop demands a name, which also makes a
            // trailing comma an error.
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            for (;;) {
                space();
                std::string name;
                if (!string(&name))
                    return false;
                space();
                if (i_ >= s_.size() || s_[i_++] != ':')
                    return false;
                // Added before it is parsed, so the child is built in place without a copy.
                // Duplicate names are all kept.
                out->members.emplace_back(std::move(name), Json());
                if (!value(&out->members.back().second, depth + 1))
                    return false;
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == '}';
            }
        }
        if (c == '[') {
            out->kind = Json::Array;
            ++i_;
            space();
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            for (;;) {
                out->items.emplace_back();
                // The reference stays valid, since the nested call adds only to the child's own
                // containers. After a trailing comma it meets ']' and fails.
                if (!value(&out->items.back(), depth + 1))
                    return false;
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == ']';
            }
        }
        if (c == '"') {
            out->kind = Json::String;
            return string(&out->text);
        }
        if (c == 't')
            return literal("true", out, Json::Bool);
        if (c == 'f')
            return literal("false", out, Json::Bool);
        if (c == 'n')
            return literal("null", out, Json::Null);
        if (c == '-' || (c >= '0' && c <= '9')) {
            out->kind = Json::Number;
            size_t start = i_;
            // Takes any run of these characters, so 1-2 passes as one number. The spelling is kept
            // unconverted, and nothing can overflow or lose digits.
            while (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' ||
                                      s_[i_] == 'E' || (s_[i_] >= '0' && s_[i_] <= '9')))
                ++i_;
            out->text = s_.substr(start, i_ - start);
            return true;
        }
        return false;
    }

    const std::string &s_;
    size_t i_ = 0;
};

}  // namespace abitest
