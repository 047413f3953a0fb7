#pragma once
// What the endpoint and the source check left out, for the user and for bug reports.

#include <cstdint>

struct ReceiveCounts {
    uint64_t queueDropped = 0;  // arrivals that found the queue full
    uint64_t kernelDropped = 0; // dropped by the kernel for want of buffer
    uint64_t failures = 0;      // waits or reads that failed and were recovered from
    uint64_t forged = 0;        // sent from another address than their speaker's
    uint64_t overLimit = 0;     // identities beyond what one address may hold
    int sockets = 0;            // sockets sharing the port
};
