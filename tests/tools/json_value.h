// A small JSON reader for checking the host's output: objects, arrays,
// strings (with every escape, \u kept as UTF-16 code units), integers, true,
// false and null. Parse returns false on anything it does not understand,
// trailing text included.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hosttest {

// Holds a parsed JSON tree and the recursive reader that builds it. ParseJson puts a JsonReader
// over the caller's string; value() looks at the next character, picks the kind, and calls itself
// for members and items, writing straight into the caller's node. The helpers share one position
// that only moves forward, and the first failure ends the whole parse, leaving the node partly
// filled. Pass a fresh JsonValue each time, because strings and items are appended and null leaves
// the node as it was.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    int64_t number = 0;
    // UTF-16 code units as read, so a character beyond 16 bits takes two of them.
    std::u16string text;
    std::vector<JsonValue> items;
    // Sorted by name, so the order in the document is not kept.
    std::map<std::string, JsonValue> members;

    // An absent name yields a shared null value instead of failing, so lookups can be chained. The
    // result looks the same as an explicit null.
    const JsonValue &operator[](const std::string &name) const
    {
        static const JsonValue missing;
        auto it = members.find(name);
        return it == members.end() ? missing : it->second;
    }
    const JsonValue &operator[](size_t index) const
    {
        static const JsonValue missing;
        return index < items.size() ? items[index] : missing;
    }
    // For ASCII text only: each code unit is narrowed to one char.
    std::string ascii() const { return std::string(text.begin(), text.end()); }
};

// Good for one parse, since the position is never reset.
class JsonReader {
public:
    explicit JsonReader(const std::string &s) : s_(s) {}

    bool parse(JsonValue *out)
    {
        if (!value(out))
            return false;
        space();
        // White space may follow the value, but other text left over makes the parse fail.
        return i_ == s_.size();
    }

private:
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    bool literal(const char *word)
    {
        size_t n = std::char_traits<char>::length(word);
        // compare shortens n to what is left of the text, so a cut-off "tru" is simply unequal.
        // The position moves only on a match, which lets value() try one word after another.
        if (s_.compare(i_, n, word) != 0)
            return false;
        i_ += n;
        return true;
    }
    bool hex4(unsigned *out)
    {
        if (i_ + 4 > s_.size())
            return false;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            // Each digit shifts the earlier ones up four bits: "20ac" goes 0x2, 0x20, 0x20a,
            // 0x20ac.
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else return false;
        }
        *out = v;
        return true;
    }
    bool string(std::u16string *out)
    {
        if (i_ >= s_.size() || s_[i_] != '"')
            return false;
        ++i_;
        while (i_ < s_.size()) {
            // Made unsigned so that bytes from 0x80 up do not turn negative where char is signed
            // and pass for control characters.
            unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"')
                return true;
            if (c < 0x20 || c >= 0x80)
                return false;  // the host writes plain ASCII only
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i_ >= s_.size())
                return false;
            char e = s_[i_++];
            switch (e) {
            case '"': out->push_back(u'"'); break;
            case '\\': out->push_back(u'\\'); break;
            case '/': out->push_back(u'/'); break;
            case 'b': out->push_back(u'\b'); break;
            case 'f': out->push_back(u'\f'); break;
            case 'n': out->push_back(u'\n'); break;
            case 'r': out->push_back(u'\r'); break;
            case 't': out->push_back(u'\t'); break;
            case 'u': {
                unsigned v;
                if (!hex4(&v))
                    return false;
                out->push_back(char16_t(v));
                break;
            }
            default: return false;
            }
        }
        // The text ran out before the closing quote.
        return false;
    }
    bool value(JsonValue *out)
    {
        space();
        if (i_ >= s_.size())
            return false;
        char c = s_[i_];
        if (c == '{') {
            out->kind = JsonValue::Object;
            ++i_;
            space();
            // An empty object is taken here because the loop below insists on a name after each
            // brace or comma, which also makes a trailing comma fail.
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            for (;;) {
                space();
                std::u16string name;
                if (!string(&name))
                    return false;
                space();
                if (i_ >= s_.size() || s_[i_++] != ':')
                    return false;
                std::string key(name.begin(), name.end());
                if (out->members.count(key))
                    return false;  // duplicate names are a fault here
                // Creates the member first and parses into it in place, so nested values need no
                // copying.
                if (!value(&out->members[key]))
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
            out->kind = JsonValue::Array;
            ++i_;
            space();
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            for (;;) {
                // The nested call adds to the new item's own list, not to this one, so the
                // reference to back() stays valid while it runs.
                out->items.emplace_back();
                if (!value(&out->items.back()))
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
            out->kind = JsonValue::String;
            return string(&out->text);
        }
        if (literal("true")) {
            out->kind = JsonValue::Bool;
            out->boolean = true;
            return true;
        }
        if (literal("false")) {
            out->kind = JsonValue::Bool;
            return true;
        }
        // kind is already Null by default.
        if (literal("null"))
            return true;
        bool negative = c == '-';
        if (negative)
            ++i_;
        size_t start = i_;
        int64_t v = 0;
        // Only whole numbers are read. For "1.5" this stops after 1, and the point then fails in
        // the caller, which expects a comma, a closing bracket or the end.
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            v = v * 10 + (s_[i_++] - '0');
        // Catches a lone minus sign as well as a character that starts no known value.
        if (i_ == start)
            return false;
        out->kind = JsonValue::Number;
        out->number = negative ? -v : v;
        return true;
    }

    // A reference, so the string must outlive the reader.
    const std::string &s_;
    size_t i_ = 0;
};

inline bool ParseJson(const std::string &text, JsonValue *out) { return JsonReader(text).parse(out); }

}  // namespace hosttest
