// Linked into every test executable: tests reach no host but this machine's loopback. A name lookup of
// anything but a numeric loopback address, or a connection to an address outside the loopback range, is
// refused (as a network that is down refuses it) and fails the test that made it. Unix sockets (the X
// server) are untouched.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool IsLoopbackAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) != 0;
    }
    return true;  // not an internet address
}

bool IsLoopbackName(const char* host) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (inet_pton(AF_INET6, host, &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
    return false;
}

// The engine's transport refuses every host but 127.0.0.1 while VH_NETWORK is "loopback": set in-process
// before any test runs, so no test program can go without it.
const bool gLoopbackGuard = [] { return setenv("VH_NETWORK", "loopback", 1) == 0; }();

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int getaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    if (host != nullptr && !IsLoopbackName(host)) {
        ADD_FAILURE() << "a test looked up \"" << host << "\": tests reach only servers they start on 127.0.0.1";
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Lookup next = Next<Lookup>("getaddrinfo");
    return next(host, service, hints, result);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    if (address != nullptr && length >= sizeof(sa_family_t) && !IsLoopbackAddress(address)) {
        ADD_FAILURE() << "a test connected to an address outside the loopback range";
        errno = ENETUNREACH;
        return -1;
    }
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const Connect next = Next<Connect>("connect");
    return next(fd, address, length);
}
