#include "platform/Display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Whether the X server DISPLAY names accepts a connection. The connection
// is made and closed again through the X protocol's C binding, the library
// the toolkit's X platform connects with (authentication included); without
// that library the X platform cannot load either. It stays loaded.
bool XServerAnswers() {
    const std::string display = Env("DISPLAY");
    if (display.empty()) return false;
    static void* const lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(lib, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(lib, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) return false;
    void* c = connect(display.c_str(), nullptr);
    if (!c) return false;
    const bool answers = hasError(c) == 0;
    disconnect(c);  // an error connection too
    return answers;
}

// Whether the Wayland compositor's socket accepts a connection: the path
// WAYLAND_DISPLAY names, relative to the runtime folder unless absolute.
bool WaylandAnswers() {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    if (name[0] != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return answers;
}

// The platforms the toolkit tries, in its order: those QT_QPA_PLATFORM
// lists (separated by ';', each with optional arguments after ':'), else
// Wayland in a Wayland session, the X platform where DISPLAY is set, and the
// X platform as the default.
std::vector<std::string> Candidates() {
    std::vector<std::string> names;
    const std::string chosen = Env("QT_QPA_PLATFORM");
    if (!chosen.empty()) {
        size_t start = 0;
        while (start <= chosen.size()) {
            size_t end = chosen.find(';', start);
            if (end == std::string::npos) end = chosen.size();
            const std::string entry = chosen.substr(start, end - start);
            const std::string name = entry.substr(0, entry.find(':'));
            if (!name.empty()) names.push_back(name);
            start = end + 1;
        }
        return names;
    }
    if (!Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland") names.push_back("wayland");
    names.push_back("xcb");
    return names;
}

}  // namespace

bool DisplayAvailable() {
    for (const std::string& name : Candidates()) {
        if (name == "xcb") {
            if (XServerAnswers()) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (WaylandAnswers()) return true;
        } else {
            // A platform that needs no display server (the offscreen one),
            // or one whose needs are not known here: the toolkit decides.
            return true;
        }
    }
    return false;
}
