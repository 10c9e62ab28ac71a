// The filter's six parameters: the key under which an action or the
// registry keeps each, how it is held there, the widest range the dialog can
// set (its range dialog included), the default and whether it is a whole
// number. The pass's defaults, the parameter record's defaults, the reading
// of recorded values and the dialog's controls all take them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tonquil::engine {

enum class ParameterType : uint8_t { Integer, Float };

struct ParameterInfo {
    char key[5];         // four characters, the first the most significant byte of the code
    ParameterType type;  // how an action descriptor or the registry holds the value
    double lo, hi;       // the widest range the dialog can set
    double def;          // the default
    bool whole;          // whole numbers only
};

enum ParameterIndex : size_t {
    kLevels,      // NLys: pyramid levels
    kToneRange,   // Sgma
    kDetail,      // Alph: 100 leaves the picture as it is
    kSaturation,  // Strt
    kBrightness,  // Brtn
    kToneGrowth,  // Tst1: the tone range grows towards the finest level
    kParameterCount
};

inline constexpr ParameterInfo kParameters[kParameterCount] = {
    {"NLys", ParameterType::Integer, 2, 10, 5, true},
    {"Sgma", ParameterType::Float, 1, 500, 50, false},
    {"Alph", ParameterType::Float, 0, 200, 150, false},
    {"Strt", ParameterType::Float, 0, 500, 100, false},
    {"Brtn", ParameterType::Float, -500, 500, 0, false},
    {"Tst1", ParameterType::Integer, 0, 1, 1, true},
};

// A whole parameter that is 0 or 1 is a switch: any value but 0 turns it on.
constexpr bool IsSwitch(const ParameterInfo& p) { return p.whole && p.lo == 0 && p.hi == 1; }

// A value brought into the parameter's range: a switch is 1 for any value
// but 0; beyond the range a value takes its nearest end, and one that is no
// number the default.
constexpr double InParameterRange(const ParameterInfo& p, double v) {
    if (v != v) return p.def;
    if (IsSwitch(p)) return v != 0 ? 1 : 0;
    return v < p.lo ? p.lo : v > p.hi ? p.hi : v;
}

}  // namespace tonquil::engine
