#include "filterhost/Cli.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <opencv2/core.hpp>

#include "filterhost/Host.h"
#include "filterhost/Staging.h"
#include "platform/Bundle.h"
#include "platform/Files.h"

namespace fh {

const Parameter kParameters[kParameterCount] = {
    {"NLys", true, 2, 10, 5, "pyramid levels: how coarse the coarsest detail the filter works on"},
    {"Sgma", false, 1, 500, 50, "tone range: the brightness differences counted as detail"},
    {"Alph", false, 0, 200, 150, "detail: 100 leaves the picture unchanged, more raises local contrast"},
    {"Strt", false, 0, 500, 100, "saturation, in percent of the picture's own"},
    {"Brtn", false, -500, 500, 0, "brightness offset"},
    {"Tst1", true, 0, 1, 1, "1 widens the tone range towards the finest level, 0 keeps it"},
};

namespace {

#ifndef FILTERHOST_VERSION
#define FILTERHOST_VERSION "unknown"
#endif

const Parameter* FindParameter(const std::string& key) {
    for (const Parameter& p : kParameters)
        if (key == p.key) return &p;
    return nullptr;
}

// "%g" with the decimal point whatever the locale: the application object
// the dialog needs takes the user's locale for the whole process, and what
// filterhost prints must read back as --set values.
std::string Number(double v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

const char* kUsage =
    "usage: filterhost [--plugin DIR] [--registry FILE | --defaults] [--set KEY=VALUE]... [--record FILE]\n"
    "                  [--play FILE] [--dialog] [--mode gray|rgb|cmyk] [--max-pixels N] [--timing] [-q]\n"
    "                  [--jpeg-quality N] [--png-level N] [--tiff-compression none|lzw|deflate|packbits]\n"
    "                  [--layer FILE[:hidden][:opacity=PERCENT]]... INPUT OUTPUT\n"
    "       filterhost [--plugin DIR] --about\n"
    "       filterhost [--plugin DIR] --version | -V\n"
    "       filterhost --help | -h\n";

void PrintHelp() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "\n"
        "Runs the plug-in on INPUT (PNG, TIFF, JPEG or PNM) and writes OUTPUT (.png, .tif, .jpg, .pnm, .bmp).\n"
        "A run without an action, --set or --dialog uses the last-used values kept in the registry: every run\n"
        "stores the values it used there. --defaults ignores the registry for this run (the plug-in's\n"
        "defaults, the registry neither read nor written). Each run prints the values the plug-in used.\n"
        "\n"
        "  --plugin DIR      the plug-in bundle (default: the build's plugins/KestrovaTonquil.plugin)\n"
        "  --registry FILE   the registry of last-used values (default: ~/.config/filterhost/registry.json)\n"
        "  --defaults        ignore the registry for this run\n"
        "  --set KEY=VALUE   a value for the plug-in, as a recorded action hands it over (keys below)\n"
        "  --record FILE     save the action the plug-in recorded (JSON); --play FILE hands one back\n"
        "  --dialog          show the plug-in's dialog (needs a display; without one the run is cancelled)\n"
        "  --mode MODE       gray, rgb or cmyk: convert the picture into that mode for the plug-in\n"
        "  --layer FILE...   a layer under INPUT (bottom-up), optionally hidden or with an opacity\n"
        "  --max-pixels N    refuse pictures that declare more than N pixels (default 1073741824)\n"
        "  --timing          print the times of reading, filtering and writing, and the engine that ran\n"
        "  -q, --quiet       print only warnings and errors\n"
        "  -V, --version     print the versions of filterhost and the plug-in\n",
        stdout);
    std::fputs(kSaveOptionsHelp, stdout);
    std::fputs(
        "\n"
        "Keys (a value outside its range is refused):\n",
        stdout);
    for (const Parameter& p : kParameters) {
        const std::string range = p.whole && p.lo == 0 && p.hi == 1
                                      ? std::string("0 or 1")
                                      : Number(p.lo) + " to " + Number(p.hi) + (p.whole ? ", whole" : "");
        std::printf("  %s  %s (%s; default %s)\n", p.key, p.meaning, range.c_str(), Number(p.def).c_str());
    }
    std::fputs(
        "\n"
        "The plug-in takes grey, RGB and CMYK pictures at 8 bits, and RGB and CMYK at 16 bits; a 16-bit grey\n"
        "picture is refused (--mode rgb converts it). Transparency is written into PNG and TIFF only.\n"
        "EXIF orientation is applied on reading; EXIF, XMP, IPTC and the ICC profile go into JPEG, PNG and\n"
        "TIFF output. OUTPUT is written only on success, through a temporary file and a rename.\n"
        "Ctrl-C (SIGINT) or SIGTERM cancels the run at any stage; nothing is written.\n"
        "\n"
        "Exit status: 0 success; 1 the plug-in reported a failure, the run was cancelled, memory ran out or\n"
        "a file could not be written (nothing written); 2 bad input (a missing, damaged or too large file,\n"
        "an unknown option or key, a value out of range, a mode the plug-in does not take, an output that\n"
        "cannot be written; nothing written).\n",
        stdout);
}

// What the terminal shows while a run goes on: the stage, and for the filter
// a bar that never goes back. Written to the terminal's own descriptor.
struct Terminal {
    int fd = 2;
    bool on = false;
    int lastPct = -1;

    void Put(const std::string& text) const {
        if (!on) return;
        const std::string line = "\r\033[K" + text;
        if (::write(fd, line.data(), line.size()) < 0) return;
    }
    void Stage(const std::string& what) {
        lastPct = -1;
        Put("filterhost: " + what);
    }
    void Progress(int32_t done, int32_t total) {
        if (!on || total <= 0) return;
        const int pct = int(std::lround(100.0 * std::clamp<double>(double(done) / total, 0.0, 1.0)));
        if (pct <= lastPct) return;
        lastPct = pct;
        const int width = 40, filled = pct * width / 100;
        char buf[96];
        std::snprintf(buf, sizeof buf, "filterhost: filtering [%.*s%*s] %3d%%", filled,
                      "========================================", width - filled, "", pct);
        Put(buf);
    }
    void Clear() const { Put(""); }
};
Terminal gTerminal;

int BadInput(const std::string& message) {
    gTerminal.Clear();
    std::fprintf(stderr, "filterhost: %s\n", message.c_str());
    return 2;
}

std::string SelfDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string p(buf);
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string DefaultRegistry() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/filterhost/registry.json";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/filterhost/registry.json";
}

bool ParseInteger(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (in.fail() || !in.eof() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool FolderOf(const std::string& path, std::string* folder) {
    const auto slash = path.find_last_of('/');
    *folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st {};
    return ::stat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The hooks of the current run (a test build's; none in the shipped program).
const RunHooks* gHooks = nullptr;

void AtStage(const char* stage) {
    if (gHooks && gHooks->atStage) gHooks->atStage(stage);
}

// Under a limit on the address space, every thread's stack and memory
// arena count against it, and a thread library that cannot start a thread
// ends the program from inside that library. So the host lets OpenCV (the
// plug-in's as well as its own) start only as many threads as the limit
// leaves room for, and keeps the allocator to few arenas: then running out
// of memory is an allocation that fails, which the run reports.
void FitThreadsToAddressSpace() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
    const double mb = double(lim.rlim_cur) / (1024.0 * 1024.0);
    // About 250 MB go to the program and its libraries; each further
    // thread needs room for its stack and its share of the work.
    const int fit = int((mb - 300.0) / 48.0);
    const int threads = std::clamp(fit, 1, std::max(1, cv::getNumberOfCPUs()));
    ::mallopt(M_ARENA_MAX, 1);
    cv::setNumThreads(threads);
}

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct LayerArg {
    std::string path;
    bool hidden = false;
    int32_t opacity = 100;
};

// FILE[:hidden][:opacity=PERCENT], the options in any order after the file.
bool ParseLayerArg(const std::string& text, LayerArg* out, std::string* error) {
    std::string rest = text;
    for (;;) {
        const auto colon = rest.find_last_of(':');
        if (colon == std::string::npos) break;
        const std::string opt = rest.substr(colon + 1);
        if (opt == "hidden") {
            out->hidden = true;
        } else if (opt.rfind("opacity=", 0) == 0) {
            if (!ParseInteger(opt.substr(8), &out->opacity) || out->opacity < 0 || out->opacity > 100) {
                *error = "--layer '" + text + "': opacity is a whole number from 0 to 100";
                return false;
            }
        } else {
            break;  // part of the file name
        }
        rest = rest.substr(0, colon);
    }
    if (rest.empty()) {
        *error = "--layer '" + text + "' names no file";
        return false;
    }
    out->path = rest;
    return true;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = b.find_last_of('.');
    if (dot != std::string::npos && dot > 0) b = b.substr(0, dot);
    return b.empty() ? std::string("Layer") : b;
}

std::string UniqueName(const std::string& base, const std::vector<std::string>& taken) {
    std::string name = base;
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
        name = base + " " + std::to_string(n);
    return name;
}

// What the command line asks for.
struct Options {
    std::string pluginDir = SelfDir() + "/../plugins/KestrovaTonquil.plugin";
    std::string registryPath = DefaultRegistry();
    std::string recordPath, playPath, modeText;
    std::vector<std::string> sets, positional;
    std::vector<LayerArg> layerArgs;
    int64_t maxPixels = kDefaultMaxPixels;
    bool dialog = false, timing = false, about = false, defaults = false, quiet = false, version = false;
    SaveOptions save;  // how OUTPUT is encoded
};

// Reads the options; false with the exit status in *status when the
// command line is wrong (or --help was answered).
bool ParseOptions(const std::vector<std::string>& args, Options* o, int* status) {
    auto fail = [&](const std::string& message) {
        *status = BadInput(message);
        return false;
    };
    bool registryGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* out) -> bool {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        if (a == "--plugin") {
            if (!value(&o->pluginDir)) return fail("--plugin needs a folder");
        } else if (a == "--registry") {
            if (!value(&o->registryPath) || o->registryPath.empty()) return fail("--registry needs a file");
            registryGiven = true;
        } else if (a == "--defaults") {
            o->defaults = true;
        } else if (a == "--set") {
            std::string s;
            if (!value(&s)) return fail("--set needs KEY=VALUE");
            o->sets.push_back(s);
        } else if (a == "--record") {
            if (!value(&o->recordPath) || o->recordPath.empty()) return fail("--record needs a file");
        } else if (a == "--play") {
            if (!value(&o->playPath)) return fail("--play needs a file");
        } else if (a == "--layer") {
            std::string t, lerr;
            if (!value(&t)) return fail("--layer needs a file");
            LayerArg la;
            if (!ParseLayerArg(t, &la, &lerr)) return fail(lerr);
            o->layerArgs.push_back(la);
        } else if (a == "--mode") {
            if (!value(&o->modeText)) return fail("--mode needs gray, rgb or cmyk");
        } else if (a == "--max-pixels") {
            std::string t;
            errno = 0;
            char* end = nullptr;
            const long long n = value(&t) ? std::strtoll(t.c_str(), &end, 10) : 0;
            if (t.empty() || errno != 0 || *end != '\0' || n <= 0)
                return fail("--max-pixels needs a whole number of pixels above 0");
            o->maxPixels = n;
        } else if (IsSaveOption(a)) {
            std::string v, serr;
            if (!value(&v) || !ParseSaveOption(a, v, &o->save, &serr))
                return fail(serr.empty() ? a + " needs a value" : serr);
        } else if (a == "--dialog") {
            o->dialog = true;
        } else if (a == "--timing") {
            o->timing = true;
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if (a == "--about") {
            o->about = true;
        } else if (a == "--version" || a == "-V") {
            o->version = true;
        } else if (a == "--help" || a == "-h") {
            PrintHelp();
            *status = 0;
            return false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fputs(kUsage, stderr);
            return fail("unknown option '" + a + "'");
        } else {
            o->positional.push_back(a);
        }
    }
    if (o->defaults && registryGiven) return fail("--defaults ignores the registry: give no --registry with it");
    return true;
}

// The versions of filterhost and of the plug-in bundle.
int PrintVersions(const Options& o) {
    std::printf("filterhost %s\n", FILTERHOST_VERSION);
    const std::string plist = o.pluginDir + "/Contents/Info.plist";
    const std::string name = InfoPlistString(plist, "CFBundleName");
    const std::string version = InfoPlistString(plist, "CFBundleShortVersionString");
    if (version.empty()) return BadInput("no plug-in bundle with a version at '" + o.pluginDir + "'");
    std::printf("%s %s (plug-in %s)\n", name.empty() ? "plug-in" : name.c_str(), version.c_str(),
                InfoPlistString(plist, "CFBundleIdentifier").c_str());
    return 0;
}

// About alone.
int RunAboutOnly(const Options& o) {
    if (!o.positional.empty()) return BadInput("--about takes no files");
    Host host;
    std::string error;
    if (!host.LoadBundle(o.pluginDir, &error)) return BadInput(error);
    const int16_t r = host.RunAbout();
    if (r != 0) {
        std::fprintf(stderr, "filterhost: About failed: %s\n", ResultName(r).c_str());
        return 1;
    }
    return 0;
}

// The action descriptor handed to Start: the played-back file, then the
// --set values over it. False with the message in *error for bad input.
bool BuildDescriptor(const Options& o, std::optional<Descriptor>* descriptor, std::string* error) {
    if (!o.playPath.empty()) {
        std::string bytes, reason;
        if (!ReadRegularFile(o.playPath, kHostFileMaxBytes, &bytes, &reason)) {
            *error = "cannot read action file '" + o.playPath + "': " + reason;
            return false;
        }
        Descriptor d;
        std::string derr;
        if (!Descriptor::FromJson(bytes, &d, &derr)) {
            *error = "action file '" + o.playPath + "': " + derr;
            return false;
        }
        *descriptor = d;
    }
    for (const std::string& s : o.sets) {
        const auto eq = s.find('=');
        if (eq == std::string::npos) {
            *error = "--set '" + s + "' is not KEY=VALUE";
            return false;
        }
        const std::string key = s.substr(0, eq), text = s.substr(eq + 1);
        if (text.empty()) {
            *error = "--set " + key + " has no value";
            return false;
        }
        if (!*descriptor) *descriptor = Descriptor{};
        uint32_t k = 0;
        KeyFromString(key, &k);
        const Parameter* p = FindParameter(key);
        if (!p) {
            *error = "unknown key '" + key + "' (use NLys, Tst1, Sgma, Alph, Strt or Brtn)";
            return false;
        }
        double v = 0;
        if (p->whole) {
            int32_t i = 0;
            if (!ParseInteger(text, &i)) {
                *error = "--set " + key + "=" + text + ": not a whole number";
                return false;
            }
            v = i;
        } else if (!ParseNumber(text, &v)) {
            *error = "--set " + key + "=" + text + ": not a number";
            return false;
        }
        if (v < p->lo || v > p->hi) {
            *error = "--set " + key + "=" + text + ": out of range (" +
                     (p->lo == 0 && p->hi == 1 && p->whole ? std::string("0 or 1")
                                                           : Number(p->lo) + " to " + Number(p->hi)) +
                     ")";
            return false;
        }
        (*descriptor)->Put(k, p->whole ? Value::Int(int32_t(v)) : Value::Flt(v));
    }
    return true;
}

// The layers under the target: they take the target's mode and must match
// its size and depth.
bool LoadLayers(const Options& o, const std::string& input, Host& host, std::string* error, bool* outOfMemory) {
    const int16_t m = host.document.mode;
    const ModeOption layerMode = IsGreyMode(m) ? ModeOption::Gray : IsCmykMode(m) ? ModeOption::CMYK : ModeOption::RGB;
    std::vector<std::string> names;
    for (const LayerArg& la : o.layerArgs) {
        Layer layer;
        std::string lerr;
        if (!LoadDocument(la.path, layerMode, &layer.pixels, &lerr, o.maxPixels, outOfMemory)) {
            *error = "--layer: " + lerr;
            return false;
        }
        const Document& d = layer.pixels;
        if (d.width != host.document.width || d.height != host.document.height) {
            *error = "layer '" + la.path + "' is " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                     ", the document " + std::to_string(host.document.width) + "x" +
                     std::to_string(host.document.height);
            return false;
        }
        if (d.depth != host.document.depth) {
            *error = "layer '" + la.path + "' has " + std::to_string(d.depth) + " bits a sample, the document " +
                     std::to_string(host.document.depth);
            return false;
        }
        layer.name = UniqueName(BaseName(la.path), names);
        names.push_back(layer.name);
        layer.visible = !la.hidden;
        layer.opacity = la.opacity;
        host.layers.push_back(std::move(layer));
    }
    host.targetLayerName = UniqueName(BaseName(input), names);
    return true;
}

// What names a file for the equal-path test: its device and inode when it
// exists, else the real path of its folder and its name.
std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::string folder;
    FolderOf(path, &folder);
    char real[PATH_MAX];
    const auto slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!::realpath(folder.c_str(), real)) return "path:" + path;
    return "path:" + std::string(real) + "/" + leaf;
}

// A file filterhost writes: its folder must exist and take files (or, when
// the run makes the missing folders, the nearest one that exists must take
// them), its name must be one the folder takes, and an existing file there
// must be a regular one.
bool CheckWritable(const std::string& what, const std::string& path, std::string* error,
                   bool makesFolders = false) {
    std::string folder;
    if (!FolderOf(path, &folder)) {
        if (!makesFolders) {
            *error = what + " folder '" + folder + "' does not exist";
            return false;
        }
        // The folders are made at the end: the nearest one there is must take them.
        struct stat st {};
        while (::stat(folder.c_str(), &st) != 0 && errno == ENOENT && folder != "." && folder != "/") {
            const std::string below = folder;
            FolderOf(below, &folder);
        }
    }
    // A file made and removed again: the folder takes files (permissions
    // alone do not tell, for an administrator or on a read-only disk).
    std::string probe = folder + "/.filterhost-probe.XXXXXX";
    std::vector<char> tmpl(probe.begin(), probe.end());
    tmpl.push_back('\0');
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot write into " + what + " folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(tmpl.data());
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return true;
        *error = "cannot write " + what + " '" + path + "': it is not a regular file";
        return false;
    }
    // A name longer than the folder takes, say: the lookup tells.
    if (errno != ENOENT) {
        *error = "cannot write " + what + " '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// The names of the host image modes, as a bundle's FilterModes lists them.
const char* ModeName(int16_t mode) {
    switch (mode) {
        case plugInModeGrayScale: return "Grayscale";
        case plugInModeGray16: return "Gray16";
        case plugInModeRGBColor: return "RGBColor";
        case plugInModeRGB48: return "RGB48";
        case plugInModeCMYKColor: return "CMYKColor";
        case plugInModeCMYK64: return "CMYK64";
        default: return "unknown";
    }
}

// Whether the bundle takes the mode (a bundle that names no modes takes all).
bool BundleTakesMode(const std::string& modes, int16_t mode) {
    if (modes.empty()) return true;
    std::istringstream in(modes);
    std::string m;
    while (in >> m)
        if (m == ModeName(mode)) return true;
    return false;
}

std::string ModeWords(int16_t mode) {
    const std::string depth = IsDeepMode(mode) ? "16-bit " : "8-bit ";
    if (IsGreyMode(mode)) return depth + "grey";
    if (IsCmykMode(mode)) return depth + "CMYK";
    return depth + "RGB";
}

// Checks every file and loads the document, its layers, the registry and
// the plug-in before anything runs; the exit status for bad input (1 when
// memory ran out), else 0. Everything that can be refused is refused before
// the plug-in is loaded.
int PrepareRun(const Options& o, Host& host) {
    if (o.positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return BadInput(o.positional.size() < 2 ? "INPUT and OUTPUT are needed" : "too many files");
    }
    const std::string& input = o.positional[0];
    const std::string& output = o.positional[1];

    ModeOption mode = ModeOption::Auto;
    if (o.modeText == "gray" || o.modeText == "grey") mode = ModeOption::Gray;
    else if (o.modeText == "rgb") mode = ModeOption::RGB;
    else if (o.modeText == "cmyk") mode = ModeOption::CMYK;
    else if (!o.modeText.empty()) return BadInput("unknown mode '" + o.modeText + "' (use gray, rgb or cmyk)");

    std::string error;
    std::optional<Descriptor> descriptor;
    if (!BuildDescriptor(o, &descriptor, &error)) return BadInput(error);

    // The files written: their folders, their kinds, and no two alike.
    if (!CanWriteImage(output))
        return BadInput("cannot write '" + output + "': unknown image format (use .png, .tif, .jpg or .pnm)");
    if (!CheckWritable("output", output, &error)) return BadInput(error);
    if (!o.recordPath.empty() && !CheckWritable("action file", o.recordPath, &error)) return BadInput(error);
    {
        struct Named {
            std::string role, path;
            bool written;
        };
        std::vector<Named> files = {{"INPUT", input, false}, {"OUTPUT", output, true}};
        for (const LayerArg& la : o.layerArgs) files.push_back({"the --layer file", la.path, false});
        if (!o.recordPath.empty()) files.push_back({"the --record file", o.recordPath, true});
        if (!o.defaults) files.push_back({"the registry", o.registryPath, true});
        for (size_t i = 0; i < files.size(); ++i)
            for (size_t j = i + 1; j < files.size(); ++j) {
                // Files only read may be the same; one written never is another.
                if (!files[i].written && !files[j].written) continue;
                if (FileIdentity(files[i].path) != FileIdentity(files[j].path)) continue;
                if (i == 0 && j == 1) return BadInput("OUTPUT must not be the INPUT file");
                return BadInput(files[j].role + " '" + files[j].path + "' is the same file as " + files[i].role +
                                " '" + files[i].path + "'");
            }
    }
    const std::string plist = o.pluginDir + "/Contents/Info.plist";
    if (InfoPlistString(plist, "CFBundleExecutable").empty())
        return BadInput("'" + o.pluginDir + "' is not a plug-in bundle (no Contents/Info.plist naming an executable)");

    bool outOfMemory = false;
    AtStage("read");
    if (!LoadDocument(input, mode, &host.document, &error, o.maxPixels, &outOfMemory)) {
        gTerminal.Clear();
        std::fprintf(stderr, "filterhost: %s\n", error.c_str());
        return outOfMemory ? 1 : 2;
    }
    // The modes the plug-in takes, as its bundle declares them.
    if (!BundleTakesMode(InfoPlistString(plist, "FilterModes"), host.document.mode)) {
        const bool grey = IsGreyMode(host.document.mode);
        return BadInput("the plug-in does not take " + ModeWords(host.document.mode) + " pictures (" +
                        ModeName(host.document.mode) + "); " +
                        (grey ? "--mode rgb converts this one to colour" : "convert it with --mode"));
    }
    std::string why;
    if (!CanHoldDocument(output, host.document, &why)) return BadInput("cannot write '" + output + "': " + why);
    if (!LoadLayers(o, input, host, &error, &outOfMemory)) {
        gTerminal.Clear();
        std::fprintf(stderr, "filterhost: %s\n", error.c_str());
        return outOfMemory ? 1 : 2;
    }
    if (!o.defaults && !host.registry.Load(o.registryPath, &error))
        return BadInput(error + " (to start afresh remove it, or run with --defaults or --registry FILE elsewhere)");
    for (const auto& [key, entry] : host.registry.unread) {
        gTerminal.Clear();
        std::fprintf(stderr, "filterhost: warning: registry '%s': entry '%s' is skipped (%s); it is kept as it is\n",
                     o.registryPath.c_str(), key.c_str(), entry.reason.c_str());
    }
    // The registry is written at the end (where its link leads), its folders
    // made if need be.
    if (!o.defaults && !CheckWritable("registry", host.registry.file, &error, true)) return BadInput(error);
    if (!host.LoadBundle(o.pluginDir, &error)) return BadInput(error);

    host.playDescriptor = descriptor;
    host.playInfo = o.dialog ? plugInDialogDisplay : plugInDialogDontDisplay;
    if (!descriptor && !o.dialog) {
        // No action: run directly with the last-used values.
        host.playDescriptor = Descriptor{};
    }
    return 0;
}

// What the plug-in said on standard error during the run, shown as it came,
// and what its alerts mean for the run.
struct PluginSpeech {
    bool outOfMemory = false;  // "Cannot allocate ...": the pass copied its input
    bool wrongMode = false;    // "Wrong Image mode!": the pass copied its input
    std::string alert;
};

// Standard error of the plug-in, kept in a file for the run; the terminal
// (progress) writes to the descriptor the program had.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        if (!file_ || saved_ < 0 || ::dup2(::fileno(file_), 2) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
        }
    }
    ~CapturedStderr() { Finish(false); }
    int terminal() const { return saved_ >= 0 ? saved_ : 2; }
    // Gives standard error back, shows what was said and reads its alerts;
    // the plug-in's line naming its engine is shown only when asked for.
    PluginSpeech Finish(bool showEngine) {
        PluginSpeech speech;
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char line[4096];
            while (std::fgets(line, sizeof line, file_)) {
                if (!showEngine && std::strncmp(line, "engine: ", 8) == 0) continue;
                std::fputs(line, stderr);
                const char* tag = "Plugin Alert: ";
                if (std::strncmp(line, tag, std::strlen(tag)) != 0) continue;
                const char* text = line + std::strlen(tag);
                if (std::strncmp(text, "Cannot allocate", 15) == 0) speech.outOfMemory = true;
                if (std::strncmp(text, "Wrong Image mode", 16) == 0) speech.wrongMode = true;
                speech.alert = text;
                while (!speech.alert.empty() && (speech.alert.back() == '\n' || speech.alert.back() == '\r'))
                    speech.alert.pop_back();
            }
        }
        if (file_) std::fclose(file_);
        file_ = nullptr;
        return speech;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

struct RunResult {
    Host::Outcome outcome;
    PluginSpeech speech;
    bool outOfMemory = false;
};

// The filter run, with the terminal's progress bar and the stop signals as
// the abort.
RunResult RunWithProgress(const Options& o, Host& host) {
    RunResult run;
    CapturedStderr captured;
    gTerminal.fd = captured.terminal();
    bool raised = false;
    host.onProgress = [&raised](int32_t done, int32_t total) {
        gTerminal.Progress(done, total);
        if (!raised && total > 0 && done * 2 >= total) {
            raised = true;
            AtStage("filter");
        }
    };
    host.onAbort = [] { return StopRequested(); };
    try {
        AtStage("plugin");
        run.outcome = host.RunFilter();
    } catch (const std::bad_alloc&) {
        run.outOfMemory = true;
    }
    run.speech = captured.Finish(o.timing);
    gTerminal.fd = 2;
    return run;
}

std::string ValuesLine(const Descriptor& recorded) {
    std::string line;
    for (const Parameter& p : kParameters) {
        uint32_t k = 0;
        KeyFromString(p.key, &k);
        const Value* v = recorded.Find(k);
        if (!v) continue;
        const double x = v->type == Value::Type::Float ? v->f : double(v->i);
        line += std::string(line.empty() ? "" : " ") + p.key + "=" + Number(x);
    }
    return line;
}

// The output, the registry and the recorded action, all or none; the exit
// status.
int WriteResults(const Options& o, const RunResult& run, Host& host) {
    const std::string& output = o.positional[1];
    const Host::Outcome& outcome = run.outcome;
    auto failed = [](const std::string& why) {
        gTerminal.Clear();
        std::fprintf(stderr, "filterhost: %s; nothing written\n", why.c_str());
        return 1;
    };
    if (StopRequested()) return failed("cancelled");
    if (run.outOfMemory) return failed("out of memory");
    if (outcome.result != 0) {
        static const char* names[] = {"About", "Parameters", "Prepare", "Start", "Continue", "Finish"};
        const char* sel = outcome.selector >= 0 && outcome.selector <= 5 ? names[outcome.selector] : "filter";
        return failed(std::string(sel) + ": " + ResultName(outcome.result));
    }
    // The pass ended, but an alert of the plug-in says it did nothing.
    if (run.speech.outOfMemory) return failed("out of memory (the plug-in: " + run.speech.alert + ")");
    if (run.speech.wrongMode) return failed("the plug-in did not take the picture (" + run.speech.alert + ")");

    const auto writeStart = std::chrono::steady_clock::now();
    gTerminal.Stage("writing " + output);
    std::string error;
    bool outOfMemory = false;
    StagedFile picture, registry, record;
    if (!StageDocument(output, std::move(host.document), &picture, &error, &outOfMemory, o.save)) return failed(error);
    if (!o.defaults && !host.registry.Stage(o.registryPath, &registry, &error)) return failed(error);
    if (!o.recordPath.empty()) {
        if (!host.recorded)
            std::fprintf(stderr, "filterhost: the plug-in recorded no action; '%s' is not written\n",
                         o.recordPath.c_str());
        else if (!record.Write(o.recordPath, host.recorded->ToJson(), &error))
            return failed(error);
    }
    AtStage("write");
    StagedFile* all[] = {&picture, &registry, &record};
    bool partly = false;
    if (!CommitAll(all, 3, &error, &partly)) {
        if (!partly) return failed(error);
        // What could not be put back is named in the message.
        gTerminal.Clear();
        std::fprintf(stderr, "filterhost: %s\n", error.c_str());
        return 1;
    }
    const double writeMs = MsSince(writeStart);
    gTerminal.Clear();
    if (o.timing) std::fprintf(stderr, "write: %.0f ms\n", writeMs);
    if (!o.quiet) {
        if (host.recorded) std::fprintf(stderr, "filterhost: used %s\n", ValuesLine(*host.recorded).c_str());
        std::fprintf(stderr, "filterhost: wrote %s\n", output.c_str());
    }
    return 0;
}

int RunOrThrow(const std::vector<std::string>& args) {
    Options options;
    int status = 0;
    if (!ParseOptions(args, &options, &status)) return status;
    if (options.version) return PrintVersions(options);
    if (options.about) return RunAboutOnly(options);
    // OpenCV's own limit on the pictures it decodes follows ours.
    ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(options.maxPixels).c_str(), 1);
    // A write past a file-size limit fails as an error instead of ending
    // the program.
    ::signal(SIGXFSZ, SIG_IGN);
    FitThreadsToAddressSpace();
    ClearStop();
    InstallStopSignals();
    CloseWindowsOnStop();
    gTerminal.on = !options.quiet && ::isatty(2);
    int result = 0;
    {
        Host host;
        const auto readStart = std::chrono::steady_clock::now();
        if (options.positional.size() == 2) gTerminal.Stage("reading " + options.positional[0]);
        result = PrepareRun(options, host);
        const double readMs = MsSince(readStart);
        if (result == 0 && StopRequested()) {
            std::fprintf(stderr, "filterhost: cancelled; nothing written\n");
            result = 1;
        } else if (result == 0) {
            gTerminal.Clear();
            if (options.timing) std::fprintf(stderr, "read: %.0f ms\n", readMs);
            const RunResult run = RunWithProgress(options, host);
            gTerminal.Clear();
            if (options.timing && run.outcome.passMs >= 0) std::fprintf(stderr, "filter: %.0f ms\n", run.outcome.passMs);
            result = WriteResults(options, run, host);
        }
        gTerminal.Clear();
    }
    RestoreStopSignals();
    return result;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, const RunHooks& hooks) {
    struct HooksOfTheRun {
        explicit HooksOfTheRun(const RunHooks* h) { gHooks = h; }
        ~HooksOfTheRun() { gHooks = nullptr; }
    } scope(&hooks);
    // Under a tight address-space limit the libraries beneath (the thread
    // pool, the codecs' registries) throw where they cannot allocate; that
    // ends the run as memory running out, never the program. The staged
    // files are removed as the run unwinds.
    const char* failure = nullptr;
    std::string detail;
    try {
        return RunOrThrow(args);
    } catch (const std::bad_alloc& e) {
        failure = "out of memory";
        detail = e.what();
    } catch (const std::exception& e) {
        failure = "the run failed";
        detail = e.what();
    }
    RestoreStopSignals();
    gTerminal.Clear();
    std::fprintf(stderr, "filterhost: %s (%s); nothing written\n", failure, detail.c_str());
    return 1;
}

}  // namespace fh
