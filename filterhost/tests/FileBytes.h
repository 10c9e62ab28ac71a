// Files and bytes as filterhost's tests make and read them.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace filebytes {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Numbers as little-endian bytes, as a TIFF file or an EXIF block holds them.
inline std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string Le32(uint32_t v) { return Le16(uint16_t(v & 0xFFFF)) + Le16(uint16_t(v >> 16)); }

}  // namespace filebytes
