/*
 * Has the kernel choose a free loopback TCP port by binding a short-lived socket, then closes that
 * socket, so nothing holds the returned port afterwards.
 */
#include "support/local_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::test {

int unused_local_port() {
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick; getsockname then overwrites it with the chosen number.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket_fd);
    return port;
}

}  // namespace corvane::test
