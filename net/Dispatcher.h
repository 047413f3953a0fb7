#pragma once
// Decodes one received datagram and hands it to the handler of its type, if the room
// state lets that type through (reads theProfile.m_hosting and m_joined) and, with a
// source check, if the datagram comes from its speaker's address.

#include <cstddef>
#include <cstdint>

class CSourceCheck;
class IDatagramHandler;

// Datagrams that are short, of type 12, above 14 or negative, whose gate is closed, or
// that the check turns away, have no effect. source: host byte order.
void DispatchDatagram(const void* data, size_t len, uint32_t source, IDatagramHandler& handler,
                      CSourceCheck* check);
