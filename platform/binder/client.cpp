// The transport of the IPC stand-in: the service manager's socket and whole-buffer reads and writes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <orvane/binder.h>

namespace orvane::transport {

const char* service_manager_socket_path() {
    const char* path = std::getenv("ORVANE_SERVICE_MANAGER");
    return path != nullptr && path[0] != '\0' ? path : "/run/orvane/servicemanager";
}

int connect_service_manager() {
    const char* path = service_manager_socket_path();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(address.sun_path)) return -1;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const void* bytes, size_t length) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t done = send(fd, at, length, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

bool read_all(int fd, void* bytes, size_t length) {
    auto* at = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t done = recv(fd, at, length, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

}  // namespace orvane::transport
