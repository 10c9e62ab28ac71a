/*
 * Holds an ordered list of keyed values and converts it to and from two outside forms: a compact
 * little-endian byte stream and an indented JSON array. Both readers build a local descriptor and
 * move it into the caller's only after the whole input has parsed, so a failed read leaves the
 * caller's object as it was. Order is kept in both forms, and so are repeated keys, because the
 * readers append instead of going through Put.
 */
#include "filterhost/Descriptor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <cstring>

namespace fh {

// Two values are equal only when their types match, so integer 1 differs from float 1.0. Two NaNs
// count as equal here, unlike with plain ==, so a value holding NaN still equals its own copy.
bool Value::operator==(const Value& o) const {
    if (type != o.type) return false;
    switch (type) {
        case Type::Integer: return i == o.i;
        case Type::Float: return f == o.f || (std::isnan(f) && std::isnan(o.f));
        case Type::Boolean: return b == o.b;
        case Type::String: return s == o.s;
    }
    return false;
}

// The highest byte of the key becomes the first character: 0x41424344 gives "ABCD". KeyFromString
// reverses this.
std::string KeyToString(uint32_t key) {
    std::string s(4, ' ');
    for (int k = 0; k < 4; ++k) s[size_t(k)] = char((key >> (24 - 8 * k)) & 0xFF);
    return s;
}

// Takes exactly four bytes, not four displayed characters. The cast to uint8_t stops a negative
// char from sign-extending over the bytes already shifted in.
bool KeyFromString(const std::string& text, uint32_t* key) {
    if (text.size() != 4) return false;
    uint32_t v = 0;
    for (char c : text) v = (v << 8) | uint8_t(c);
    *key = v;
    return true;
}

const Value* Descriptor::Find(uint32_t key) const {
    for (const auto& kv : items)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

// Replaces the value of the first item with this key and keeps its position; an unknown key goes
// to the end.
void Descriptor::Put(uint32_t key, Value v) {
    for (auto& kv : items)
        if (kv.first == key) {
            kv.second = std::move(v);
            return;
        }
    items.emplace_back(key, std::move(v));
}

namespace {
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
// Reads four bytes, low byte first, on any machine. The cursor moves only on success, and
// comparing the remaining length avoids forming a pointer past the end.
bool GetU32(const uint8_t*& p, const uint8_t* end, uint32_t* v) {
    if (end - p < 4) return false;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return true;
}
constexpr uint32_t kMagic = 0x31445346;  // "FSD1"
}  // namespace

// The stream is the magic, the item count, then key, type and payload for each item. One integer
// item makes 8 + 12 = 20 bytes; a float takes 16, a string 12 plus its length.
std::vector<uint8_t> Descriptor::Serialize() const {
    std::vector<uint8_t> out;
    PutU32(out, kMagic);
    PutU32(out, uint32_t(items.size()));
    for (const auto& kv : items) {
        PutU32(out, kv.first);
        PutU32(out, uint32_t(kv.second.type));
        // These type numbers are what Deserialize matches with literal cases 0 to 3, so the
        // enumerators and those cases must change together.
        switch (kv.second.type) {
            case Value::Type::Integer: PutU32(out, uint32_t(kv.second.i)); break;
            case Value::Type::Boolean: PutU32(out, kv.second.b ? 1u : 0u); break;
            case Value::Type::Float: {
                uint64_t bits;
                std::memcpy(&bits, &kv.second.f, 8);
                PutU32(out, uint32_t(bits));
                PutU32(out, uint32_t(bits >> 32));
                break;
            }
            case Value::Type::String:
                PutU32(out, uint32_t(kv.second.s.size()));
                out.insert(out.end(), kv.second.s.begin(), kv.second.s.end());
                break;
        }
    }
    return out;
}

// Fails on a null pointer, a wrong magic, an unknown type or a stream that ends early. The count
// is never used to reserve memory, so a huge count over little data just fails at the first
// missing read. Bytes after the last item are ignored.
bool Descriptor::Deserialize(const uint8_t* data, size_t size, Descriptor* out) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    uint32_t magic = 0, count = 0;
    if (!data || !GetU32(p, end, &magic) || magic != kMagic || !GetU32(p, end, &count)) return false;
    Descriptor d;
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t key = 0, type = 0, a = 0, b = 0;
        if (!GetU32(p, end, &key) || !GetU32(p, end, &type)) return false;
        Value v;
        switch (type) {
            case 0:
                if (!GetU32(p, end, &a)) return false;
                v = Value::Int(int32_t(a));
                break;
            case 1: {
                if (!GetU32(p, end, &a) || !GetU32(p, end, &b)) return false;
                const uint64_t bits = uint64_t(a) | uint64_t(b) << 32;
                double f;
                std::memcpy(&f, &bits, 8);
                v = Value::Flt(f);
                break;
            }
            case 2:
                if (!GetU32(p, end, &a)) return false;
                v = Value::Bool(a != 0);
                break;
            case 3:
                if (!GetU32(p, end, &a) || uint32_t(end - p) < a) return false;
                v = Value::Str(std::string(reinterpret_cast<const char*>(p), a));
                p += a;
                break;
            default:
                return false;
        }
        d.items.emplace_back(key, std::move(v));
    }
    *out = std::move(d);
    return true;
}

std::string Descriptor::ToJson() const {
    QJsonArray arr;
    for (const auto& kv : items) {
        QJsonObject o;
        o["key"] = QString::fromStdString(KeyToString(kv.first));
        switch (kv.second.type) {
            case Value::Type::Integer: o["type"] = "integer"; o["value"] = kv.second.i; break;
            case Value::Type::Float: o["type"] = "float"; o["value"] = kv.second.f; break;
            case Value::Type::Boolean: o["type"] = "boolean"; o["value"] = kv.second.b; break;
            case Value::Type::String:
                o["type"] = "string";
                o["value"] = QString::fromStdString(kv.second.s);
                break;
        }
        arr.append(o);
    }
    return QJsonDocument(arr).toJson(QJsonDocument::Indented).toStdString();
}

bool Descriptor::FromJson(const std::string& text, Descriptor* out, std::string* error) {
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error) *error = "not a descriptor (a JSON array of keyed values)";
        return false;
    }
    Descriptor d;
    // An element that is not an object converts to an empty one, so its key text is empty and the
    // key check below refuses it.
    for (const QJsonValue& item : doc.array()) {
        const QJsonObject o = item.toObject();
        uint32_t key = 0;
        const std::string keyText = o.value("key").toString().toStdString();
        if (!KeyFromString(keyText, &key)) {
            if (error) *error = "a descriptor key must have four characters: \"" + keyText + "\"";
            return false;
        }
        const QString type = o.value("type").toString();
        const QJsonValue v = o.value("value");
        // JSON has one number type, so the declared type decides: 3.0 passes as an integer and 3.5
        // is refused, while a float accepts both.
        if (type == "integer" && v.isDouble() && v.toDouble() == std::floor(v.toDouble()) &&
            std::fabs(v.toDouble()) <= 2147483647.0)
            d.items.emplace_back(key, Value::Int(int32_t(v.toDouble())));
        else if (type == "float" && v.isDouble())
            d.items.emplace_back(key, Value::Flt(v.toDouble()));
        else if (type == "boolean" && v.isBool())
            d.items.emplace_back(key, Value::Bool(v.toBool()));
        else if (type == "string" && v.isString())
            d.items.emplace_back(key, Value::Str(v.toString().toStdString()));
        else {
            if (error) *error = "bad value for key \"" + keyText + "\"";
            return false;
        }
    }
    *out = std::move(d);
    return true;
}

}  // namespace fh
