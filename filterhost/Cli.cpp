#include "filterhost/Cli.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "filterhost/Host.h"

namespace fh {

namespace {

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) {
    gInterrupted = true;
    // A second Ctrl-C ends the program the usual way.
    ::signal(SIGINT, SIG_DFL);
}

const char* kUsage =
    "usage: filterhost [--plugin DIR] [--registry FILE] [--set KEY=VALUE]... [--record FILE]\n"
    "                  [--play FILE] [--dialog] [--mode gray|rgb|cmyk] [--timing]\n"
    "                  [--layer FILE[:hidden][:opacity=PERCENT]]... INPUT OUTPUT\n"
    "       filterhost [--plugin DIR] --about\n"
    "keys: NLys, Tst1 (integers); Sgma, Alph, Strt, Brtn (numbers)\n"
    "--layer adds a layer under INPUT (bottom-up); INPUT is the layer the filter runs on\n";

int BadInput(const std::string& message) {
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

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void DrawProgress(int32_t done, int32_t total) {
    static int last = -1;
    if (total <= 0) return;
    const int pct = int(std::lround(100.0 * std::clamp<double>(double(done) / total, 0.0, 1.0)));
    if (pct == last) return;
    last = pct;
    const int width = 40, filled = pct * width / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "========================================",
                 width - filled, "", pct);
    std::fflush(stderr);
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
    bool dialog = false, timing = false, about = false, help = false;
};

// Reads the options; false with the exit status in *status when the
// command line is wrong (or --help was answered).
bool ParseOptions(const std::vector<std::string>& args, Options* o, int* status) {
    auto fail = [&](const std::string& message) {
        *status = BadInput(message);
        return false;
    };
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
            if (!value(&o->registryPath)) return fail("--registry needs a file");
        } else if (a == "--set") {
            std::string s;
            if (!value(&s)) return fail("--set needs KEY=VALUE");
            o->sets.push_back(s);
        } else if (a == "--record") {
            if (!value(&o->recordPath)) return fail("--record needs a file");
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
        } else if (a == "--dialog") {
            o->dialog = true;
        } else if (a == "--timing") {
            o->timing = true;
        } else if (a == "--about") {
            o->about = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            *status = 0;
            return false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fputs(kUsage, stderr);
            return fail("unknown option '" + a + "'");
        } else {
            o->positional.push_back(a);
        }
    }
    return true;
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
        std::ifstream in(o.playPath, std::ios::binary);
        if (!in) {
            *error = "cannot read action file '" + o.playPath + "': " + std::strerror(errno);
            return false;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        Descriptor d;
        std::string derr;
        if (!Descriptor::FromJson(ss.str(), &d, &derr)) {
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
        if (key == "NLys" || key == "Tst1") {
            int32_t v = 0;
            if (!ParseInteger(text, &v)) {
                *error = "--set " + key + "=" + text + ": not a whole number";
                return false;
            }
            (*descriptor)->Put(k, Value::Int(v));
        } else if (key == "Sgma" || key == "Alph" || key == "Strt" || key == "Brtn") {
            double v = 0;
            if (!ParseNumber(text, &v)) {
                *error = "--set " + key + "=" + text + ": not a number";
                return false;
            }
            (*descriptor)->Put(k, Value::Flt(v));
        } else {
            *error = "unknown key '" + key + "' (use NLys, Tst1, Sgma, Alph, Strt or Brtn)";
            return false;
        }
    }
    return true;
}

// The layers under the target: they take the target's mode and must match
// its size and depth.
bool LoadLayers(const Options& o, const std::string& input, Host& host, std::string* error) {
    const int16_t m = host.document.mode;
    const ModeOption layerMode = IsGreyMode(m) ? ModeOption::Gray : IsCmykMode(m) ? ModeOption::CMYK : ModeOption::RGB;
    std::vector<std::string> names;
    for (const LayerArg& la : o.layerArgs) {
        Layer layer;
        std::string lerr;
        if (!LoadDocument(la.path, layerMode, &layer.pixels, &lerr)) {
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

// Checks every file and loads the document, its layers, the registry and
// the plug-in before anything runs; the exit status for bad input, else 0.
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

    if (!LoadDocument(input, mode, &host.document, &error)) return BadInput(error);
    if (!LoadLayers(o, input, host, &error)) return BadInput(error);
    std::string folder;
    if (!FolderOf(output, &folder)) return BadInput("output folder '" + folder + "' does not exist");
    if (!CanWriteImage(output))
        return BadInput("cannot write '" + output + "': unknown image format (use .png, .tif, .jpg or .pnm)");
    if (SameFile(input, output)) return BadInput("OUTPUT must not be the INPUT file");
    if (!o.recordPath.empty() && !FolderOf(o.recordPath, &folder))
        return BadInput("folder '" + folder + "' of the action file does not exist");
    if (!host.registry.Load(o.registryPath, &error)) return BadInput(error);
    if (!host.LoadBundle(o.pluginDir, &error)) return BadInput(error);

    host.playDescriptor = descriptor;
    host.playInfo = o.dialog ? plugInDialogDisplay : plugInDialogDontDisplay;
    if (!descriptor && !o.dialog) {
        // No action: run directly with the last-used values.
        host.playDescriptor = Descriptor{};
    }
    return 0;
}

// The filter run, with the terminal's progress bar and Ctrl-C as the abort.
Host::Outcome RunWithProgress(const Options& o, Host& host) {
    const bool tty = ::isatty(2);
    if (tty) host.onProgress = DrawProgress;
    host.onAbort = [] { return gInterrupted.load(); };
    gInterrupted = false;
    struct sigaction sa {}, old {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old);

    const Host::Outcome outcome = host.RunFilter();

    ::sigaction(SIGINT, &old, nullptr);
    if (tty) std::fputs("\r\033[K", stderr);
    if (o.timing && outcome.passMs >= 0) std::fprintf(stderr, "filter: %.0f ms\n", outcome.passMs);
    return outcome;
}

// The output, the registry and the recorded action; the exit status.
int WriteResults(const Options& o, const Host::Outcome& outcome, Host& host) {
    const std::string& output = o.positional[1];
    if (outcome.result != 0) {
        static const char* names[] = {"About", "Parameters", "Prepare", "Start", "Continue", "Finish"};
        const char* sel = outcome.selector >= 0 && outcome.selector <= 5 ? names[outcome.selector] : "filter";
        std::fprintf(stderr, "filterhost: %s: %s; nothing written\n", sel, ResultName(outcome.result).c_str());
        return 1;
    }
    std::string error;
    if (!SaveDocument(output, host.document, &error)) {
        std::fprintf(stderr, "filterhost: %s\n", error.c_str());
        return 1;
    }
    if (!host.registry.Save(o.registryPath, &error)) std::fprintf(stderr, "filterhost: %s\n", error.c_str());
    if (!o.recordPath.empty()) {
        if (!host.recorded) {
            std::fprintf(stderr, "filterhost: the plug-in recorded no action\n");
        } else {
            std::ofstream out(o.recordPath, std::ios::binary | std::ios::trunc);
            out << host.recorded->ToJson();
            if (!out) std::fprintf(stderr, "filterhost: cannot write '%s'\n", o.recordPath.c_str());
        }
    }
    std::fprintf(stderr, "filterhost: wrote %s\n", output.c_str());
    return 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
    Options options;
    int status = 0;
    if (!ParseOptions(args, &options, &status)) return status;
    if (options.about) return RunAboutOnly(options);
    Host host;
    if (const int bad = PrepareRun(options, host)) return bad;
    const Host::Outcome outcome = RunWithProgress(options, host);
    return WriteResults(options, outcome, host);
}

}  // namespace fh
