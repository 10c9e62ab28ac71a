// The scratch file through which a fuzz target hands its input to a reader
// that takes a path: one file per run, removed at exit.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzscratch {

inline const std::string& Path() {
    // Never destroyed: the exit handler, which runs after the destructors
    // of statics made before it was registered, still needs it.
    static const std::string& path = *[] {
        const char* dir = std::getenv("TMPDIR");
        auto* tmpl = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/tonquil-fuzz-XXXXXX");
        const int fd = mkstemp(tmpl->data());
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(Path().c_str()); });
        return tmpl;
    }();
    return path;
}

// Writes the input into the scratch file; false when it cannot be written.
inline bool Write(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// A folder of this run's own, for readers that want a file of a given name
// (a configuration, a registry, an image whose extension names its format):
// made once, removed at exit.
inline const std::string& Folder() {
    // Never destroyed: the exit handler still needs it.
    static const std::string& dir = *[] {
        const char* tmp = std::getenv("TMPDIR");
        auto* tmpl = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/tonquil-fuzz-XXXXXX");
        if (!mkdtemp(tmpl->data())) std::abort();
        return tmpl;
    }();
    static const bool removedAtExit = [] {
        return std::atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); }) == 0;
    }();
    (void)removedAtExit;
    return dir;
}

// Writes the input as `name` in Folder() and returns its path.
inline std::string WriteNamed(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace fuzzscratch
