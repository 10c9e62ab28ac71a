// Local X display numbers for tests, with no file made: a socket listening
// in the abstract namespace under the name the X protocol library tries
// first for a display ":N".
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

// A listening socket for a display number no server has (*number), or -1.
inline int ListenAsXDisplay(int* number) {
    for (int n = 6100; n < 7000; ++n) {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        if (::access(name.c_str(), F_OK) == 0) continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 4) == 0) {
            *number = n;
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// A display number nobody serves (-1 when none is found).
inline int UnservedXDisplay() {
    int n = -1;
    const int fd = ListenAsXDisplay(&n);
    if (fd < 0) return -1;
    ::close(fd);
    return n;
}
