/*
 * Copies at most 15 bytes into a NUL-terminated buffer, lets inet_pton judge it, and returns the
 * address in host order.
 */
#include "Ipv4Text.h"

#include <arpa/inet.h>

#include <cstring>

bool ParseIPv4(const char* text, size_t width, uint32_t& hostOrder)
{
    if (text == nullptr)
        return false;
    const size_t len = strnlen(text, width < 16 ? width : 16);
    // Dotted IPv4 text never exceeds 15 characters.
    if (len == 0 || len > 15)
        return false;
    char copy[16];
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    in_addr address{};
    if (inet_pton(AF_INET, copy, &address) != 1)
        return false;
    hostOrder = ntohl(address.s_addr);
    return true;
}
