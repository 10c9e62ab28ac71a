// The binary Netpbm files (P5 greymaps, P6 pixmaps, P7 arbitrary maps)
// decoded by the host itself: the codec library leaves their samples unscaled
// when the maximum value is not 255 or 65535, hands a P7 file's colour over
// in the file's red-green-blue order where it means blue-green-red, and
// refuses a P7 file with transparency and no colour.
#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace fh {

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number, at most a few more digits than any side could have.
bool Number(const std::vector<uint8_t>& b, size_t* i, int64_t* v) {
    if (*i >= b.size() || !std::isdigit(b[*i])) return false;
    *v = 0;
    while (*i < b.size() && std::isdigit(b[*i])) {
        if (*v >= (int64_t(1) << 40)) return false;
        *v = *v * 10 + (b[(*i)++] - '0');
    }
    return true;
}

// P1 to P6: magic, width, height and (but for the bitmaps P1 and P4) the
// maximum value, each after white space and comments; binary samples follow
// one white-space character.
bool ClassicHeader(const std::vector<uint8_t>& b, NetpbmHeader* h) {
    size_t i = 2;
    int64_t v[3] = {0, 0, 0};
    const int count = (b[1] == '1' || b[1] == '4') ? 2 : 3;
    for (int k = 0; k < count; ++k) {
        for (;;) {
            while (i < b.size() && IsSpace(b[i])) ++i;
            if (i < b.size() && b[i] == '#') {
                while (i < b.size() && b[i] != '\n') ++i;
                continue;
            }
            break;
        }
        if (!Number(b, &i, &v[k])) return false;
    }
    h->width = v[0];
    h->height = v[1];
    h->maxval = count == 3 ? v[2] : 1;
    h->depth = b[1] == '3' || b[1] == '6' ? 3 : 1;
    if (i < b.size() && IsSpace(b[i])) h->dataOffset = i + 1;
    return true;
}

// P7: lines of "KEYWORD value" up to the line ENDHDR, comments allowed.
bool PamHeader(const std::vector<uint8_t>& b, NetpbmHeader* h) {
    size_t i = 2;
    if (i >= b.size() || !IsSpace(b[i])) return false;
    bool width = false, height = false, depth = false, maxval = false;
    for (;;) {
        while (i < b.size() && IsSpace(b[i])) ++i;
        if (i >= b.size()) return false;
        size_t end = i;
        while (end < b.size() && b[end] != '\n') ++end;
        if (b[i] == '#') {
            i = end;
            continue;
        }
        size_t k = i;
        while (k < end && !IsSpace(b[k])) ++k;
        const std::string word(b.begin() + long(i), b.begin() + long(k));
        while (k < end && IsSpace(b[k])) ++k;
        if (word == "ENDHDR") {
            if (end >= b.size()) return false;
            h->dataOffset = end + 1;
            break;
        }
        if (word == "TUPLTYPE") {
            size_t last = end;
            while (last > k && IsSpace(b[last - 1])) --last;
            if (!h->tupleType.empty()) h->tupleType += ' ';
            h->tupleType.append(b.begin() + long(k), b.begin() + long(last));
        } else {
            int64_t v = 0;
            if (!Number(b, &k, &v)) return false;
            if (word == "WIDTH") h->width = v, width = true;
            else if (word == "HEIGHT") h->height = v, height = true;
            else if (word == "DEPTH") h->depth = int(std::min<int64_t>(v, 1 << 20)), depth = true;
            else if (word == "MAXVAL") h->maxval = v, maxval = true;
            else return false;
        }
        i = end;
    }
    return width && height && depth && maxval;
}

}  // namespace

bool ReadNetpbmHeader(const std::vector<uint8_t>& b, NetpbmHeader* h) {
    *h = NetpbmHeader{};
    if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '7') return false;
    h->kind = char(b[1]);
    return h->kind == '7' ? PamHeader(b, h) : ClassicHeader(b, h);
}

bool IsHostDecodedNetpbm(const std::vector<uint8_t>& b) {
    return b.size() >= 3 && b[0] == 'P' && (b[1] == '5' || b[1] == '6' || b[1] == '7');
}

ReadOutcome DecodeNetpbm(const std::vector<uint8_t>& b, int64_t maxPixels, cv::Mat* out, std::string* detail) {
    NetpbmHeader h;
    if (!ReadNetpbmHeader(b, &h) || h.dataOffset == 0) {
        *detail = "its header cannot be read";
        return ReadOutcome::Damaged;
    }
    if (h.width <= 0 || h.height <= 0 || h.maxval < 1 || h.maxval > 65535) {
        *detail = "its header declares no picture";
        return ReadOutcome::Damaged;
    }
    if (h.height > maxPixels / h.width || h.width > INT32_MAX || h.height > INT32_MAX) {
        *detail = std::to_string(h.width) + "x" + std::to_string(h.height);
        return ReadOutcome::TooLarge;
    }
    if (h.kind == '7') {
        // The tuple types a picture of this host can be: grey, grey with
        // transparency, colour, colour with transparency.
        static const struct {
            const char* type;
            int depth;
        } kTypes[] = {{"GRAYSCALE", 1},     {"GRAYSCALE_ALPHA", 2},     {"RGB", 3},
                      {"RGB_ALPHA", 4},     {"BLACKANDWHITE", 1},       {"BLACKANDWHITE_ALPHA", 2}};
        bool known = h.tupleType.empty() && h.depth >= 1 && h.depth <= 4;
        for (const auto& t : kTypes)
            if (h.tupleType == t.type) {
                if (h.depth != t.depth) {
                    *detail = "its tuple type " + h.tupleType + " has " + std::to_string(t.depth) +
                              " samples a pixel, its header says " + std::to_string(h.depth);
                    return ReadOutcome::Damaged;
                }
                known = true;
            }
        if (!known) {
            *detail = "a PAM file of tuple type '" + h.tupleType + "' with " + std::to_string(h.depth) +
                      " samples a pixel; read are GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA, BLACKANDWHITE and "
                      "BLACKANDWHITE_ALPHA, or 1 to 4 samples a pixel without a tuple type";
            return ReadOutcome::NotAnImage;
        }
    }
    const bool deep = h.maxval > 255;
    const size_t bps = deep ? 2 : 1;
    const size_t samples = size_t(h.width) * size_t(h.height) * size_t(h.depth);
    if (h.dataOffset > b.size() || (b.size() - h.dataOffset) / bps < samples) {
        *detail = "its picture data is cut short";
        return ReadOutcome::Damaged;
    }
    cv::Mat m;
    try {
        m.create(int(h.height), int(h.width), CV_MAKETYPE(deep ? CV_16U : CV_8U, h.depth));
    } catch (const std::exception&) {
        *detail = "no memory for the picture";
        return ReadOutcome::OutOfMemory;
    }
    // Big-endian samples from 0 to the maximum value, onto the full scale
    // of 8 or 16 bits; colour into blue-green-red order.
    const uint32_t full = deep ? 65535 : 255, maxval = uint32_t(h.maxval);
    const int order[4] = {h.depth >= 3 ? 2 : 0, 1, h.depth >= 3 ? 0 : 2, 3};
    const uint8_t* src = b.data() + h.dataOffset;
    for (int y = 0; y < m.rows; ++y) {
        uint8_t* row8 = m.ptr<uint8_t>(y);
        uint16_t* row16 = m.ptr<uint16_t>(y);
        for (int x = 0; x < m.cols; ++x) {
            for (int c = 0; c < h.depth; ++c, src += bps) {
                const uint32_t v = deep ? uint32_t(src[0]) << 8 | src[1] : src[0];
                if (v > maxval) {
                    *detail = "a sample is above its maximum value " + std::to_string(maxval);
                    return ReadOutcome::Damaged;
                }
                const uint32_t scaled = maxval == full ? v : (v * full + maxval / 2) / maxval;
                const size_t at = size_t(x) * size_t(h.depth) + size_t(order[c]);
                if (deep) row16[at] = uint16_t(scaled);
                else row8[at] = uint8_t(scaled);
            }
        }
    }
    *out = m;
    return ReadOutcome::Ok;
}

}  // namespace fh
