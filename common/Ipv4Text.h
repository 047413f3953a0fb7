#pragma once
// Dotted IPv4 text (records, the host's addresses, Setup.ini's key) read strictly: four
// decimal numbers, nothing else (no host names, no shorthand, no leading zeros), so that one
// address has one text.

#include <cstddef>
#include <cstdint>
#include <string>

// Reads at most width bytes (a record's field may lack its NUL). False for anything else.
bool ParseIPv4(const char* text, size_t width, uint32_t& hostOrder);
inline bool ParseIPv4(const std::string& text, uint32_t& hostOrder)
{
    return ParseIPv4(text.c_str(), text.size() + 1, hostOrder);
}
