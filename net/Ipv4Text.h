#pragma once
// The dotted IPv4 text that records carry, read strictly: four decimal numbers, nothing
// else (no host names, no shorthand, no leading zeros), so that one address has one text.

#include <cstddef>
#include <cstdint>

// Reads at most width bytes (a record's field may lack its NUL). False for anything else.
bool ParseIPv4(const char* text, size_t width, uint32_t& hostOrder);
