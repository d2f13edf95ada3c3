#pragma once

// TCP peers on 127.0.0.1 that misbehave the way a far network does, for the streaming tests.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zj8::test {

namespace detail {
inline int listenOnLoopback(int backlog, int receiveBuffer, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) // inherited by what it accepts: the sender stalls early
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        port = 0;
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}
} // namespace detail

// An address whose packets are dropped: a listener whose queue is full and never taken
// from, so the kernel ignores every new connection attempt (no refusal, no answer).
class BlackHole {
  public:
    BlackHole() {
        listener_ = detail::listenOnLoopback(0, 0, port_);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        for (int i = 0; i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
        ::usleep(100000); // the fillers' handshakes fill the queue
    }
    ~BlackHole() {
        for (const int c : fillers_)
            ::close(c);
        ::close(listener_);
    }
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Accepts one connection, reads `bytes` of it and then stops reading, keeping it open: the
// sender's writes stall once the small buffers between them are full.
class StoppingReader {
  public:
    explicit StoppingReader(long bytes) {
        listener_ = detail::listenOnLoopback(1, 16384, port_);
        thread_ = std::thread([this, bytes] {
            conn_ = ::accept(listener_, nullptr, nullptr);
            char buf[16384];
            long got = 0;
            while (conn_ >= 0 && got < bytes) {
                const ssize_t n = ::read(conn_, buf, sizeof buf);
                if (n <= 0)
                    break;
                got += n;
            }
            read_ = got;
        });
    }
    ~StoppingReader() {
        ::shutdown(listener_, SHUT_RDWR); // ends an accept that is still waiting
        thread_.join();
        if (conn_ >= 0)
            ::close(conn_);
        ::close(listener_);
    }
    StoppingReader(const StoppingReader&) = delete;
    StoppingReader& operator=(const StoppingReader&) = delete;
    int port() const { return port_; }
    // Bytes read before it stopped; 0 until then.
    long bytesRead() const { return read_.load(); }

  private:
    int listener_ = -1;
    int port_ = 0;
    int conn_ = -1;
    std::atomic<long> read_{0};
    std::thread thread_;
};

} // namespace zj8::test
