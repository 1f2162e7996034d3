// A debugger's end of a GDB remote connection to the server under test, which serves a fake
// target on its own thread over a real loopback connection: framing, acknowledgements, and pieces
// sent so that each reaches the server in a read of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FakeTarget.hpp"

namespace twdbg
{
inline int connectTo(const char* ip, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string framed(const std::string& payload)
{
    char cs[4];
    std::snprintf(cs, sizeof cs, "%02x", Server::checksum(payload));
    return "$" + payload + "#" + cs;
}

// A debugger's end of the connection, in acknowledged mode.
class Session : public ::testing::Test
{
protected:
    FakeTarget target;
    Server server;
    std::future<Server::End> ended;
    int fd = -1;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server.listen(0, error)) << error;
        ended = std::async(std::launch::async,
                           [this]
                           {
                               server.accept(true);
                               return server.serve(target);
                           });
        fd = connectTo("127.0.0.1", server.port());
        ASSERT_GE(fd, 0);
        // A reply that never comes fails the test instead of holding it.
        const timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    void TearDown() override
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        if (ended.valid())
        {
            ended.wait();
        }
    }

    void raw(const std::string& bytes)
    {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    char byte()
    {
        char c = 0;
        return ::recv(fd, &c, 1, 0) == 1 ? c : '\0';
    }
    // Reads one packet, checks its checksum and acknowledges it.
    std::string packet()
    {
        char c;
        while ((c = byte()) != '$')
        {
            if (c == '\0')
            {
                return "<closed>";
            }
        }
        std::string body;
        while ((c = byte()) != '#')
        {
            body += c;
        }
        std::string cs{byte(), byte()};
        EXPECT_EQ(std::stoul(cs, nullptr, 16), Server::checksum(body)) << body;
        raw("+");
        return body;
    }
    // The acknowledgement of a packet sent, then the reply (or what came instead of the '+').
    std::string answer()
    {
        const char ack = byte();
        return ack == '+' ? packet() : std::string("<ack '") + ack + "'>";
    }
    std::string ask(const std::string& payload)
    {
        raw(framed(payload));
        return answer();
    }
    // Sends a piece and waits until the server has read everything that reached it, so that the
    // next piece arrives in a read of its own.
    void piece(const std::string& bytes)
    {
        raw(bytes);
        const int serverFd = serverSide();
        int queued = 1;
        while (queued > 0 && ::ioctl(serverFd, FIONREAD, &queued) == 0)
        {
            std::this_thread::yield();
        }
    }

private:
    // The server's end of the connection, in this process: the socket whose peer is this end, once
    // the server's thread has accepted it.
    int serverSide()
    {
        const uint16_t here = localPort(fd);
        while (serverFd_ < 0)
        {
            for (int candidate = 0; candidate < 1024 && serverFd_ < 0; ++candidate)
            {
                if (candidate != fd && localPort(candidate) == server.port() && peerPort(candidate) == here)
                {
                    serverFd_ = candidate;
                }
            }
            std::this_thread::yield();
        }
        return serverFd_;
    }
    static uint16_t localPort(int s)
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        return ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
    }
    static uint16_t peerPort(int s)
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        return ::getpeername(s, reinterpret_cast<sockaddr*>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
    }
    int serverFd_ = -1;
};
} // namespace twdbg
