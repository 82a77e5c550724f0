/*
 * Turns JSON text into Json values and Json values back into text. Reading measures the nesting of
 * the raw text first, then hands it to nlohmann and turns its syntax and number-range errors into
 * JsonFormatError; the QString overload passes through the byte-array one, which passes through
 * the string_view one. Writing goes through one recursive function that appends to a single
 * string, with formatDouble laying out finite floats and a separate escaper repairing strings as
 * it quotes them. No state is kept between calls.
 */
#include "engine/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelto {

// Counts brackets in one pass and does not check that they pair up, since the parser refuses such
// text later. For ["]",{}] the result is 2, because the bracket inside the string is skipped.
int jsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so an escaped quote does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // With a limit of 256 this returns 257 at the first bracket too deep, whatever
                    // follows.
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return deepest;
}

bool jsonNestsDeeperThan(const Json& root, int limit) {
    if (!root.is_structured()) return false;
    // Holds containers still to visit, each with its level. The pointers borrow from root, which
    // must stay unchanged during the walk. For [[1]] and limit 1, the inner array is pushed at
    // level 2 and gives true.
    std::vector<std::pair<const Json*, int>> stack{{&root, 1}};
    while (!stack.empty()) {
        const auto [value, level] = stack.back();
        stack.pop_back();
        if (level > limit) return true;
        for (const auto& child : *value) {
            if (child.is_structured()) stack.emplace_back(&child, level + 1);
        }
    }
    return false;
}

Json parseJson(std::string_view text, int maxDepth) {
    // A depth equal to maxDepth is accepted. The check reads only the text, so nothing is built
    // for input that is refused.
    if (jsonNestingDepth(text, maxDepth) > maxDepth) {
        throw JsonFormatError(QStringLiteral("JSON nesting is too deep"));
    }
    // The exception classes are shared by every basic_json, so naming nlohmann::json also catches
    // what Json::parse throws.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        throw JsonFormatError(QString::fromUtf8(e.what()));
    } catch (const nlohmann::json::out_of_range& e) {
        // Reached by a number too large for a double, such as 1e999.
        throw JsonFormatError(QString::fromUtf8(e.what()));
    }
}

// The explicit size lets a zero byte reach the parser instead of ending the text early.
Json parseJson(const QByteArray& text, int maxDepth) {
    return parseJson(std::string_view(text.constData(), std::size_t(text.size())), maxDepth);
}

Json parseJson(const QString& text, int maxDepth) { return parseJson(text.toUtf8(), maxDepth); }

std::string formatDouble(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero also compares equal to 0, so its sign has to come from signbit.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits and the decimal exponent, then laid out the
    // way the system's number printer does (fixed between 1e-7 and 1e21).
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double:
    // 276.0 becomes 2.76e+02. It writes no terminating zero, so the string is built up to res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.erase(0, 1);
    }
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    const int k = int(digits.size());
    // The value is 0.digits times ten to the n: 276.0 has digits 276, with k and n both 3.
    const int n = exponent + 1;  // position of the decimal point
    std::string out = negative ? "-" : "";
    // Whole numbers: 1500.0 has digits 15 and n 4, so two zeros are added and the result is
    // 1500.0. 1e20 has n 21 and stays here, while 1e21 has n 22 and takes an exponent.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has digits 125 and n 2.
        out += digits.substr(0, std::size_t(n));
        out += '.';
        out += digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions: 0.00015 has digits 15 and n -3, so three zeros go before the digits.
        out += "0.";
        out.append(std::size_t(-n), '0');
        out += digits;
    } else {
        // The rest take an exponent of n - 1: 1e-7 has n -6 and no fraction, so it prints as 1e-7.
        out += digits.substr(0, 1);
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += (n - 1 >= 0) ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

namespace {

void appendEscaped(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    // Unsigned bytes keep the comparisons and shifts below right where char is signed.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(hex[c >> 4]);
                        out.push_back(hex[c & 15]);
                    } else {
                        out.push_back(char(c));
                    }
            }
            ++i;
            continue;
        }
        // Validate one UTF-8 sequence; anything broken becomes U+FFFD.
        int len = 0;
        std::uint32_t cp = 0;
        // The lead byte gives the sequence length and the first bits of the code point. A stray
        // continuation byte matches no branch and leaves len at 0, which counts as broken.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        // The length is tested before the loop, so a sequence cut off by the end of the string is
        // never read past it.
        bool ok = len > 0 && i + std::size_t(len) <= n;
        for (int j = 1; ok && j < len; ++j) {
            const unsigned char cc = p[i + std::size_t(j)];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        if (ok) {
            // Refuses code points written in more bytes than they need, such as C0 80 for zero, as
            // well as surrogates and values past the Unicode range.
            const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
            if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
        }
        if (ok) {
            out.append(s, i, std::size_t(len));
            i += std::size_t(len);
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so the next one is examined afresh. A lone E2 82 before a
            // letter gives two replacement characters and keeps the letter.
            ++i;
        }
    }
    out.push_back('"');
}

// Recurses once per container level, so stack use grows with nesting; jsonNestsDeeperThan can
// measure a value beforehand.
void dumpValue(std::string& out, const Json& v, int indent, int level) {
    // Called only when indent is not negative, which keeps the cast to size_t valid. An indent of
    // 0 gives line breaks without spaces.
    auto newline = [&](int lvl) {
        out.push_back('\n');
        out.append(std::size_t(indent) * std::size_t(lvl), ' ');
    };
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // JSON has no NaN or infinity, so the words formatDouble would give are replaced by
            // null.
            out += std::isfinite(d) ? formatDouble(d) : "null";
            break;
        }
        case Json::value_t::string: appendEscaped(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::binary: out += "null"; break;
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out.push_back(',');
                first = false;
                if (indent >= 0) newline(level + 1);
                dumpValue(out, item, indent, level + 1);
            }
            if (indent >= 0) newline(level);
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            bool first = true;
            // An explicit iterator is used because a range loop over an object yields the values
            // without their keys.
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                if (indent >= 0) newline(level + 1);
                appendEscaped(out, it.key());
                out += indent >= 0 ? ": " : ":";
                dumpValue(out, it.value(), indent, level + 1);
            }
            if (indent >= 0) newline(level);
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string dumpJson(const Json& value, int indent) {
    std::string out;
    dumpValue(out, value, indent, 0);
    return out;
}

QByteArray dumpJsonBytes(const Json& value, int indent) {
    const std::string s = dumpJson(value, indent);
    // Copies the bytes, since s ends with this function.
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString dumpJsonString(const Json& value, int indent) { return jsonToQString(dumpJson(value, indent)); }

QString jsonTextForm(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return jsonToQString(value.get_ref<const std::string&>());
        case Json::value_t::null:
        case Json::value_t::discarded: return QString();
        case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
        // Unlike the dump functions, this keeps NaN and the infinities as words.
        case Json::value_t::number_float: return QString::fromStdString(formatDouble(value.get<double>()));
        default: return dumpJsonString(value);
    }
}

}  // namespace kelto
