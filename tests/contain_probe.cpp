/*
 * contain_probe.cpp - a program that contain_test runs inside the
 * containment layer, standing in for a judge. Its one argument says what
 * it does:
 *
 *   judge          use the heap, std::vector, std::string and a C++
 *                  exception as a judge does; prints "judged" and exits
 *                  with 0 when all of them worked
 *   judge CALL     make the call CALL (open, fork, sleep, kill, abort,
 *                  sigsys, stop, exec, readlink, prlimit); under the
 *                  judge's filter the launcher should end it before it
 *                  prints "survived CALL" and exits with 0; readlink and
 *                  prlimit print what they got instead
 *   CALL           make the call CALL
 *   connect PORT   connect to 127.0.0.1:PORT; exits with 0 when connected
 *   fds            print the numbers of its open descriptors in order, and
 *                  write "through" to descriptor 3 when it is open
 *   env            print its environment, one entry a line
 *
 * It is linked statically, as a judge is, so that it starts under the
 * judge's filter, which opens no file. It exits with 2 on a wrong command
 * line.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/* Uses the heap in small and large blocks, a growing vector, strings and
 * a thrown and caught exception. Returns true when every result is right. */
bool work_like_a_judge()
{
    std::vector<std::unique_ptr<char[]>> small;
    small.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        small.push_back(std::make_unique<char[]>(static_cast<std::size_t>(16 + i % 200)));
    small.clear();
    std::vector<int> numbers;
    /* Grows by mremap once large: the growth is the point. */
    // NOLINTBEGIN(performance-inefficient-vector-operation)
    for (int i = 0; i < 1000000; ++i)
        numbers.push_back(i);
    // NOLINTEND(performance-inefficient-vector-operation)
    auto large = std::make_unique<char[]>(std::size_t{64} << 20);
    large[(std::size_t{64} << 20) - 1] = 'x';
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i);
    bool caught = false;
    try {
        throw std::runtime_error(text.substr(0, 10));
    } catch (const std::runtime_error &e) {
        caught = std::string(e.what()) == "0123456789";
    }
    return caught && numbers[999999] == 999999 && large[(std::size_t{64} << 20) - 1] == 'x';
}

/* Connects to 127.0.0.1:port. Returns true when connected. */
bool connect_to(const int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

/* Prints the numbers of the open descriptors, in order, and writes
 * "through" to descriptor 3 when it is open. This function can't fail. */
bool list_descriptors()
{
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0)
            fds.push_back(fd);
    for (const int fd : fds)
        std::printf("%d ", fd);
    (void)std::fflush(stdout);
    if (std::find(fds.begin(), fds.end(), 3) != fds.end())
        return write(3, "through\n", 8) == 8;
    return true;
}

/* Makes the call named by name. Returns false when name names none. */
bool make_call(const std::string &name)
{
    if (name == "open") {
        const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        return true;
    }
    if (name == "fork") {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        return true;
    }
    if (name == "sleep") {
        const timespec pause{0, 1000};
        nanosleep(&pause, nullptr);
        return true;
    }
    if (name == "kill") {
        kill(1, 0);
        return true;
    }
    if (name == "abort")
        std::abort();
    if (name == "sigsys") {
        (void)raise(SIGSYS);
        return true;
    }
    if (name == "stop") {
        (void)raise(SIGSTOP);
        return true;
    }
    if (name == "readlink") {
        char path[256] = {};
        const ssize_t n = readlink("/usr/bin/env", path, sizeof path - 1);
        std::printf("readlink %zd %s\n", n, n < 0 ? std::strerror(errno) : path);
        return true;
    }
    if (name == "prlimit") {
        rlimit files{};
        const int got = getrlimit(RLIMIT_NOFILE, &files);
        std::printf("prlimit %d\n", got);
        return true;
    }
    if (name == "exec") {
        char self[] = "/proc/self/exe";
        char *const args[] = {self, nullptr};
        execve(self, args, args + 1);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string what = argv[1];
    if (what == "fds")
        return list_descriptors() ? 0 : 1;
    if (what == "env") {
        for (char **e = environ; *e != nullptr; ++e)
            std::printf("%s\n", *e);
        return 0;
    }
    if (what == "connect" && argc == 3)
        return connect_to(static_cast<int>(std::strtol(argv[2], nullptr, 10))) ? 0 : 1;
    if (what != "judge")
        return make_call(what) ? 0 : 2;
    if (argc == 2) {
        if (!work_like_a_judge())
            return 1;
        std::puts("judged");
        return 0;
    }
    const std::string call = argv[2];
    if (!make_call(call))
        return 2;
    std::printf("survived %s\n", call.c_str());
    return 0;
}
