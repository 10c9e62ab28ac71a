// Conversions the image library's routines share: float to byte and float to
// int without undefined behaviour for values outside the target's range.
#pragma once

#include <cstdint>
#include <limits>

namespace tonquil::imagelib::detail {

// trunc(clamp(v, 0, 255)); NaN gives 0.
inline unsigned char ClampToByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<unsigned char>(v);
}

// trunc(v) kept inside the int range; NaN gives 0.
inline int TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// trunc(v) kept within +-2^62, so that sums of a few such values stay in range; NaN gives 0.
inline int64_t TruncToInt64(double v) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (!(v == v)) return 0;
    if (v <= -kLimit) return -(int64_t(1) << 62);
    if (v >= kLimit) return int64_t(1) << 62;
    return static_cast<int64_t>(v);
}

}  // namespace tonquil::imagelib::detail
