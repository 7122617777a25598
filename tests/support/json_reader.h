// A strict JSON reader for the tests that check what a tool wrote: clang's
// AST dumps and the reference host's --json output.
//
// - Members stay in document order: a dump writes a location's "file" only
//   where it changes, so its meaning depends on what came before.
// - A name given twice in one object is refused rather than one of them
//   silently winning.
// - Strings are kept as the UTF-16 code units they denote, escapes and raw
//   UTF-8 alike, so a check can see exactly which character was written;
//   utf8() views them as bytes without losing any distinction (a lone
//   surrogate keeps three bytes of its own), so comparing the view with a
//   plain string is as exact as comparing the code units.
// - Nesting deeper than the syntax allows is refused before the stack runs
//   out.
// - Anything but white space after the value is refused.
//
// JsonSyntax narrows what is accepted further, for writers that promise more
// than JSON requires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace moskatest {

struct JsonSyntax {
    bool asciiOnly = false;     // every byte below 0x80: the writer escapes the rest
    bool integersOnly = false;  // no fraction or exponent, and within int64
    int maxDepth = 512;         // arrays and objects inside one another

    // What the reference host writes.
    static JsonSyntax AsciiIntegersOnly()
    {
        JsonSyntax syntax;
        syntax.asciiOnly = true;
        syntax.integersOnly = true;
        return syntax;
    }
};

inline void AppendUtf8(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xc0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out->push_back(char(0xe0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(char(0x80 | (c & 0x3f)));
    } else {
        out->push_back(char(0xf0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(char(0x80 | (c & 0x3f)));
    }
}

// A pair of surrogates becomes its four-byte character, a lone half three
// bytes of its own, so no two sequences of code units look alike.
inline std::string Utf8(const std::u16string &units)
{
    std::string out;
    for (size_t k = 0; k < units.size(); ++k) {
        uint32_t c = units[k];
        if (c >= 0xd800 && c < 0xdc00 && k + 1 < units.size() && units[k + 1] >= 0xdc00 && units[k + 1] < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (units[++k] - 0xdc00);
        AppendUtf8(&out, c);
    }
    return out;
}

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    bool integral = false;  // a Number that is an integer within int64: then `number` holds it
    int64_t number = 0;
    std::u16string text;  // a String's code units
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // names as UTF-8, in document order

    std::string utf8() const { return Utf8(text); }

    const JsonValue *find(const std::string &name) const
    {
        for (const auto &member : members)
            if (member.first == name)
                return &member.second;
        return nullptr;
    }
    const JsonValue &operator[](const std::string &name) const
    {
        const JsonValue *value = find(name);
        return value != nullptr ? *value : Missing();
    }
    const JsonValue &operator[](size_t index) const { return index < items.size() ? items[index] : Missing(); }

    // A member's string, or "" when it is absent or not a string.
    std::string str(const std::string &name) const
    {
        const JsonValue *value = find(name);
        return value != nullptr && value->kind == String ? value->utf8() : std::string();
    }
    bool flag(const std::string &name) const
    {
        const JsonValue *value = find(name);
        return value != nullptr && value->kind == Bool && value->boolean;
    }

private:
    static const JsonValue &Missing()
    {
        static const JsonValue missing;
        return missing;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string &s, JsonSyntax syntax = JsonSyntax()) : s_(s), syntax_(syntax) {}

    // Replaces whatever *out held, so one value can be read into again.
    bool parse(JsonValue *out)
    {
        *out = JsonValue();
        if (!value(out, 0))
            return false;
        space();
        return i_ == s_.size();
    }
    // Where reading stopped: after a failure, at or just past the fault.
    size_t position() const { return i_; }

private:
    bool more() const { return i_ < s_.size(); }
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
    unsigned char byte() const { return static_cast<unsigned char>(s_[i_]); }
    bool take(char c)
    {
        if (!at(c))
            return false;
        ++i_;
        return true;
    }
    void digits()
    {
        while (digit())
            ++i_;
    }

    void space()
    {
        while (at(' ') || at('\n') || at('\r') || at('\t'))
            ++i_;
    }
    bool literal(const char *word)
    {
        size_t n = std::char_traits<char>::length(word);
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
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else return false;
        }
        *out = v;
        return true;
    }
    // One character written as UTF-8, which JSON text is: shortest form,
    // no surrogates, nothing beyond U+10FFFF.
    bool rawCharacter(std::u16string *out)
    {
        unsigned char lead = byte();
        size_t length;
        uint32_t c, least;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2, c = lead & 0x1f, least = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3, c = lead & 0x0f, least = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (s_.size() - i_ < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(s_[i_ + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3f);
        }
        if (c < least || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
            return false;
        i_ += length;
        if (c < 0x10000) {
            out->push_back(char16_t(c));
        } else {
            out->push_back(char16_t(0xd800 + ((c - 0x10000) >> 10)));
            out->push_back(char16_t(0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
        return true;
    }
    bool string(std::u16string *out)
    {
        if (!take('"'))
            return false;
        while (more()) {
            unsigned char c = byte();
            if (take('"'))
                return true;
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (syntax_.asciiOnly || !rawCharacter(out))
                    return false;
                continue;
            }
            ++i_;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (!more())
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
                // Each escape is one code unit; a pair stays two, as written.
                unsigned v;
                if (!hex4(&v))
                    return false;
                out->push_back(char16_t(v));
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool number(JsonValue *out)
    {
        size_t start = i_;
        bool negative = take('-');
        if (!digit())
            return false;
        if (!take('0'))
            digits();
        size_t integerEnd = i_;
        bool integral = true;
        if (take('.')) {
            if (!digit())
                return false;
            digits();
            integral = false;
        }
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digit())
                return false;
            digits();
            integral = false;
        }
        uint64_t magnitude = 0;
        const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        for (size_t k = start + (negative ? 1 : 0); integral && k < integerEnd; ++k) {
            unsigned d = unsigned(s_[k] - '0');
            if (magnitude > (limit - d) / 10)
                integral = false;
            else
                magnitude = magnitude * 10 + d;
        }
        if (!integral && syntax_.integersOnly) {
            i_ = start;
            return false;
        }
        out->kind = JsonValue::Number;
        out->integral = integral;
        if (integral)
            out->number = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
        return true;
    }
    // Elements separated by commas up to `close`, the opening already taken.
    template <typename Element>
    bool sequence(char close, Element element)
    {
        space();
        if (take(close))
            return true;
        for (;;) {
            if (!element())
                return false;
            space();
            if (!take(','))
                return take(close);
        }
    }
    bool member(JsonValue *object, int depth)
    {
        space();
        std::u16string name;
        if (!string(&name))
            return false;
        space();
        if (!take(':'))
            return false;
        std::string key = Utf8(name);
        if (object->find(key) != nullptr)
            return false;
        object->members.emplace_back(std::move(key), JsonValue());
        return value(&object->members.back().second, depth);
    }
    bool value(JsonValue *out, int depth)
    {
        space();
        if (!more())
            return false;
        if ((at('{') || at('[')) && depth >= syntax_.maxDepth)
            return false;
        if (take('{')) {
            out->kind = JsonValue::Object;
            return sequence('}', [&] { return member(out, depth + 1); });
        }
        if (take('[')) {
            out->kind = JsonValue::Array;
            return sequence(']', [&] {
                out->items.emplace_back();
                return value(&out->items.back(), depth + 1);
            });
        }
        if (at('"')) {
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
        if (literal("null"))
            return true;
        return number(out);
    }

    const std::string &s_;
    JsonSyntax syntax_;
    size_t i_ = 0;
};

inline bool ParseJson(const std::string &text, JsonValue *out, JsonSyntax syntax = JsonSyntax())
{
    return JsonReader(text, syntax).parse(out);
}

}  // namespace moskatest
