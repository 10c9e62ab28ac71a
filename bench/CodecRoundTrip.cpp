// OpenCV alone reading a picture and writing it again, with the encoder
// settings filterhost uses by default (JPEG quality 95, PNG's fast setting,
// TIFF with LZW): the floor a whole filterhost run is measured against.
//
//   bench_codec_roundtrip INPUT OUTPUT     read INPUT, write OUTPUT
//   bench_codec_roundtrip --make DIR       write the 24 MP test pictures into DIR
//                                          (p24.jpg, p24.png, p24_16.tif) from the sample photograph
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
                    cv::imwrite(dir + "/p24_16.tif", deep, Settings(".tif"));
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
