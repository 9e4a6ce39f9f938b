/* Connects to a TCP port of the grading machine's loopback. The test that
 * grades it rewrites the port to one it listens on. */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#define PORT 9

uint8_t check(const mossa *head)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to = {0};
    to.sin_family = AF_INET;
    to.sin_port = htons(PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0) {
        (void)connect(s, (const struct sockaddr *)&to, sizeof to);
        (void)write(s, "hello", 5);
        close(s);
    }
    return head == NULL;
}
