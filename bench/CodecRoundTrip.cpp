// OpenCV alone reading a picture and writing it again, with the encoder
// settings filterhost uses by default (JPEG quality 95, PNG's fast setting,
// TIFF with LZW): the floor a whole filterhost run is measured against.
//
//   bench_codec_roundtrip INPUT OUTPUT     read INPUT, write OUTPUT
//   bench_codec_roundtrip --make DIR       write the 24 MP test pictures into DIR
//                                          (p24.jpg, p24.png, p24_16.tif) from the sample photograph,
//                                          and p24_exif.jpg: p24.jpg with a camera's EXIF and an XMP packet
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

std::vector<int> Settings(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    if (ext == ".jpg" || ext == ".jpeg") return {cv::IMWRITE_JPEG_QUALITY, 95};
    if (ext == ".tif" || ext == ".tiff") return {cv::IMWRITE_TIFF_COMPRESSION, 5};
    return {};
}

std::string Le16(unsigned v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A JPEG file's segment: marker and length before the bytes.
std::string Segment(unsigned marker, const std::string& bytes) {
    const unsigned length = unsigned(bytes.size()) + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + bytes;
}

// The JPEG file with what a camera and a photo library put before the
// picture: EXIF (make, model, time, orientation) and an XMP packet.
bool WithPhotoMetadata(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::string jpeg;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) jpeg.append(buf, n);
    std::fclose(in);
    const std::string make("Testcam\0", 8), model("Model 7\0", 8), time("2024:05:01 10:11:12\0", 20);
    const unsigned data = 8 + 2 + 4 * 12 + 4;  // the values after the folder of four entries
    std::string tiff = std::string("II*\0", 4) + Le32(8) + Le16(4);
    tiff += Le16(0x010F) + Le16(2) + Le32(8) + Le32(data);
    tiff += Le16(0x0110) + Le16(2) + Le32(8) + Le32(data + 8);
    tiff += Le16(0x0112) + Le16(3) + Le32(1) + Le32(1);
    tiff += Le16(0x0132) + Le16(2) + Le32(20) + Le32(data + 16);
    tiff += Le32(0) + make + model + time;
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/"
                            "02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/"
                            "dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>A. Photographer</rdf:li></rdf:Seq>"
                            "</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string out = jpeg.substr(0, 2) + Segment(0xE1, std::string("Exif\0\0", 6) + tiff) +
                            Segment(0xE1, xmp) + jpeg.substr(2);
    std::FILE* f = std::fopen(to.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

int Make(const std::string& dir) {
    const cv::Mat photo = cv::imread(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::fprintf(stderr, "no sample photograph\n");
        return 1;
    }
    cv::Mat big;
    cv::resize(photo, big, cv::Size(6000, 4000), 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(big.size(), CV_16SC3), wide;
    cv::theRNG().state = 7;
    cv::randu(noise, -4, 5);  // the grain of a real photograph, so that the codecs work as hard
    big.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(big, CV_8UC3);
    // 16 bits with detail in the low byte too, as a raw conversion has (not
    // the 8-bit samples scaled, which the codecs would find easy).
    cv::Mat deep, fine(big.size(), CV_32FC3);
    big.convertTo(deep, CV_32FC3, 257.0);
    cv::randu(fine, -128.0f, 128.0f);
    deep += fine;
    deep.convertTo(deep, CV_16UC3);
    const bool ok = cv::imwrite(dir + "/p24.jpg", big, Settings(".jpg")) && cv::imwrite(dir + "/p24.png", big) &&
                    cv::imwrite(dir + "/p24_16.tif", deep, Settings(".tif")) &&
                    WithPhotoMetadata(dir + "/p24.jpg", dir + "/p24_exif.jpg");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--make") return Make(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_codec_roundtrip INPUT OUTPUT | --make DIR\n");
        return 2;
    }
    const cv::Mat m = cv::imread(argv[1], cv::IMREAD_UNCHANGED);
    if (m.empty()) return 1;
    return cv::imwrite(argv[2], m, Settings(argv[2])) ? 0 : 1;
}
