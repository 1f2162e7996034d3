// A small, strict JSON reader for the control protocol's requests (RFC 8259: no comments, no
// trailing commas, no duplicate keys, valid UTF-8, nesting at most kMaxJsonDepth deep). Writing
// uses the timeline writer's string quoting. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vboard::frontend
{
constexpr int kMaxJsonDepth = 32;

struct Json
{
    enum class Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };
    Type type = Type::Null;
    bool boolean = false;
    bool integral = false; // Number: no fraction or exponent, and fits int64_t
    int64_t integer = 0;   // Number, when integral
    std::string text;      // String: the decoded text; Number: the literal as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members; // in the order written

    const Json* find(const std::string& key) const;
};

// Parses one JSON text (surrounding white space allowed). On failure returns false with a message
// that says what was expected and at which byte (1-based).
bool parseJson(const std::string& text, Json& out, std::string& error);
// The value written back as JSON (numbers as they were written).
std::string writeJson(const Json& value);
} // namespace vboard::frontend
