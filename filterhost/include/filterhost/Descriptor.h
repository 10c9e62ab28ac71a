// Descriptors of our host program: ordered, typed key/value lists as the
// action descriptors, the registry and recorded actions hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fh {

// The largest action or registry file the host reads.
constexpr size_t kHostFileMaxBytes = size_t(16) << 20;

struct Value {
    enum class Type { Integer, Float, Boolean, String };
    Type type = Type::Integer;
    int32_t i = 0;
    double f = 0.0;
    bool b = false;
    std::string s;

    static Value Int(int32_t v) { Value x; x.type = Type::Integer; x.i = v; return x; }
    static Value Flt(double v) { Value x; x.type = Type::Float; x.f = v; return x; }
    static Value Bool(bool v) { Value x; x.type = Type::Boolean; x.b = v; return x; }
    static Value Str(std::string v) { Value x; x.type = Type::String; x.s = std::move(v); return x; }
    bool operator==(const Value& o) const;
};

std::string KeyToString(uint32_t key);   // 0x4E4C7973 -> "NLys"
bool KeyFromString(const std::string& text, uint32_t* key);  // exactly four characters

struct Descriptor {
    std::vector<std::pair<uint32_t, Value>> items;  // in the order written

    const Value* Find(uint32_t key) const;
    // Replaces the value of an existing key in place, else appends.
    void Put(uint32_t key, Value v);
    bool operator==(const Descriptor& o) const { return items == o.items; }

    std::vector<uint8_t> Serialize() const;
    static bool Deserialize(const uint8_t* data, size_t size, Descriptor* out);

    // JSON: [{"key": "NLys", "type": "integer", "value": 5}, ...]
    std::string ToJson() const;
    static bool FromJson(const std::string& text, Descriptor* out, std::string* error);
};

}  // namespace fh
