/*
 * Answers whether the session bus and, where it is registered, the accessibility service respond
 * before a deadline, by speaking D-Bus directly over a CBusConnection. Conversation marshals each
 * method call with the next serial and writes it. It then cuts whole messages off the connection's
 * input until one is a return or an error whose reply serial matches. ProbeNow asks Hello, then
 * NameHasOwner, then, only if the name has an owner, a property Get, all on one Conversation.
 * Start runs ProbeNow on a thread that Stop cancels through an eventfd and then joins.
 */
#include "CSessionBusProbe.h"

#include "CBusConnection.h"

#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = CBusConnection::Clock;

// What "switched off" reads as: libdbus refuses it at once, GLib knows it by this name.
const char kSwitchedOff[] = "disabled:";

// ---- The few pieces of the D-Bus wire format these questions need -----------------

void Pad(std::string& m, size_t to)
{
    // Appends NUL bytes up to the next multiple of to; at size 13 with to 8, three bytes bring it
    // to 16.
    while (m.size() % to != 0)
        m.push_back('\0');
}

void PutU32(std::string& m, uint32_t v)
{
    // Aligns to 4, then writes the value little-endian: 0x0000010A becomes 0A 01 00 00.
    Pad(m, 4);
    for (int i = 0; i < 4; ++i)
        m.push_back(char((v >> (8 * i)) & 0xFF));
}

void PutString(std::string& m, const std::string& s)
{
    PutU32(m, uint32_t(s.size()));
    m += s;
    m += '\0';
}

void PutField(std::string& m, char code, char type, const std::string& value)
{
    // Each header field is an 8-aligned struct of its code byte and a variant whose signature
    // holds one type character (length 1, the type, NUL); a signature value takes a one-byte
    // length and no alignment.
    Pad(m, 8);
    m += code;
    m += '\1';
    m += type;
    m += '\0';
    if (type == 'g') {
        m += char(value.size());
        m += value;
        m += '\0';
    } else {
        PutString(m, value);
    }
}

struct Call {
    std::string destination, path, interface, member;
    std::vector<std::string> args; // strings only
};

// A method call, little-endian; "no auto start": a question never starts a service.
std::string Marshal(const Call& c, uint32_t serial)
{
    std::string body;
    for (const std::string& a : c.args)
        PutString(body, a);
    // Little-endian marker, message type 1 (method call), flags 2 (no auto start), protocol
    // version 1.
    std::string m("l\1\2\1", 4);
    PutU32(m, uint32_t(body.size()));
    PutU32(m, serial);
    PutU32(m, 0); // the header fields' length, set below
    const size_t start = m.size();
    PutField(m, 1, 'o', c.path);
    PutField(m, 6, 's', c.destination);
    PutField(m, 2, 's', c.interface);
    PutField(m, 3, 's', c.member);
    if (!c.args.empty())
        PutField(m, 8, 'g', std::string(c.args.size(), 's'));
    // The patched length ends at the last field's final byte and leaves out the padding before the
    // body, so a reader must round 16 plus this length up to 8.
    const uint32_t fields = uint32_t(m.size() - start);
    for (int i = 0; i < 4; ++i)
        m[12 + size_t(i)] = char((fields >> (8 * i)) & 0xFF);
    Pad(m, 8);
    return m + body;
}

uint32_t GetU32(const std::string& m, size_t at, bool little)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = uint8_t(m[at + size_t(little ? i : 3 - i)]);
        v |= byte << (8 * i);
    }
    return v;
}

// ---- Questions and their answers over one connection --------------------------------

class Conversation {
public:
    Conversation(int cancelFd, Clock::time_point deadline)
        : m_bus(deadline, cancelFd)
    {
    }

    bool Open(const std::string& address) { return m_bus.Connect(address) && m_bus.Authenticate(); }

    // Sends the call and waits for its answer (a return or an error). body: the answer's.
    bool Ask(const Call& call, bool& error, std::string& body)
    {
        const uint32_t serial = ++m_serial;
        if (!m_bus.Write(Marshal(call, serial)))
            return false;
        for (;;) {
            std::string message;
            if (!NextMessage(message))
                return false;
            const bool little = message[0] == 'l';
            const uint8_t type = uint8_t(message[1]);
            const uint32_t fields = GetU32(message, 12, little);
            uint32_t replyTo = 0;
            // Walks the header fields only to find the reply serial (code 5, a u32). Each step
            // aligns to 8, skips the code and signature, aligns u, s and o values to 4, then skips
            // the value by its kind.
            for (size_t at = 16; at + 4 <= 16 + fields;) {
                at = (at + 7) & ~size_t(7);
                if (at + 4 > 16 + fields)
                    break;
                const char code = message[at];
                const size_t sigLen = uint8_t(message[at + 1]);
                const char kind = message[at + 2];
                at += 2 + sigLen + 1;
                if (kind == 'u' || kind == 's' || kind == 'o')
                    at = (at + 3) & ~size_t(3);
                if (at + 4 > message.size())
                    break;
                if (code == 5 && kind == 'u')
                    replyTo = GetU32(message, at, little);
                if (kind == 'u')
                    at += 4;
                else if (kind == 's' || kind == 'o')
                    at += 4 + GetU32(message, at, little) + 1;
                else if (kind == 'g')
                    at += 1 + uint8_t(message[at]) + 1;
                else
                    break; // a field of a kind we never need: its length is unknown
            }
            // Type 2 is a method return and 3 an error; signals and answers to other serials are
            // dropped, and the loop reads the next message.
            if ((type == 2 || type == 3) && replyTo == serial) {
                error = type == 3;
                // The body starts at the end of the header rounded up to 8: with 109 bytes of
                // fields, at byte 128.
                body = message.substr(((16 + fields) + 7) & ~size_t(7));
                return true;
            }
        }
    }

private:
    // Waits for the 16-byte fixed header and works out the whole message's size from it. It then
    // waits for that many bytes and cuts them off the front, so any bytes that follow stay for the
    // next call.
    bool NextMessage(std::string& message)
    {
        std::string& in = m_bus.Input();
        while (in.size() < 16) {
            if (!m_bus.ReadMore())
                return false;
        }
        const bool little = in[0] == 'l';
        if (!little && in[0] != 'B')
            return false;
        const uint64_t fields = GetU32(in, 12, little);
        // Header fields rounded up to 8, plus the body length at offset 4: 109 field bytes and a
        // 4-byte body give 128 + 4 = 132.
        const uint64_t total = ((16 + fields + 7) & ~uint64_t(7)) + GetU32(in, 4, little);
        if (total > (1u << 20))
            return false;
        while (in.size() < total) {
            if (!m_bus.ReadMore())
                return false;
        }
        message = in.substr(0, size_t(total));
        in.erase(0, size_t(total));
        return true;
    }

    CBusConnection m_bus;
    uint32_t m_serial = 0;
};

} // namespace

CSessionBusProbe::CSessionBusProbe(QObject* parent) : QObject(parent) {}

CSessionBusProbe::~CSessionBusProbe() { Stop(); }

std::string CSessionBusProbe::BusAddress()
{
    // A set, non-empty variable wins, even when it holds the switched-off value, which ProbeNow
    // then reads as no bus.
    if (const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS"); set && *set)
        return set;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return std::string();
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? "unix:path=" + path : std::string();
}

void CSessionBusProbe::SwitchOffSessionBus()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kSwitchedOff, 1);
}

CSessionBusProbe::Result CSessionBusProbe::ProbeNow(int timeoutMs, int cancelFd)
{
    const std::string address = BusAddress();
    if (address.empty() || address == kSwitchedOff)
        return NoBus;
    // A transport we do not speak counts as silent too: Qt may wait on it.
    Conversation c(cancelFd, Clock::now() + std::chrono::milliseconds(timeoutMs));
    bool error = false;
    std::string body;
    const std::string bus = "org.freedesktop.DBus";
    // The bus accepts no other call before Hello. A failure, an error reply or the deadline here
    // all mean Silent.
    if (!c.Open(address) ||
        !c.Ask({bus, "/org/freedesktop/DBus", bus, "Hello", {}}, error, body) || error)
        return Silent;
    // Qt's accessibility asks the accessibility service synchronously, where there is one.
    const std::string a11y = "org.a11y.Bus";
    if (!c.Ask({bus, "/org/freedesktop/DBus", bus, "NameHasOwner", {a11y}}, error, body) ||
        error || body.size() < 4)
        return Silent;
    // NameHasOwner returns a boolean marshalled as 4 bytes. All zero is false, so when there is no
    // accessibility service, the bus answering is enough.
    if (body.compare(0, 4, std::string(4, '\0')) == 0)
        return Answered;
    // Any answer to Get counts as Answered, an error included; only a failed write or read gives
    // Silent.
    return c.Ask({a11y, "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                  {"org.a11y.Status", "ScreenReaderEnabled"}},
                 error, body)
               ? Answered
               : Silent;
}

void CSessionBusProbe::Start(int timeoutMs)
{
    // Starts at most once: not while the thread exists, and not after a result has been delivered.
    if (m_thread.joinable() || m_bFinished)
        return;
    // If eventfd fails, the descriptor stays -1 and the probe ends only at its deadline.
    m_cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const QPointer<CSessionBusProbe> self(this);
    const auto report = [this, self](Result r) {
        // Queued to this object's thread; dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, self, r] {
                if (!self)
                    return;
                m_bFinished = true;
                emit Finished(r);
            },
            Qt::QueuedConnection);
    };
    try {
        const int cancelFd = m_cancelFd;
        m_thread = std::thread(
            [report, timeoutMs, cancelFd] { report(ProbeNow(timeoutMs, cancelFd)); });
    } catch (...) {
        // If the thread cannot be created, Silent is reported through the same queued path.
        report(Silent);
    }
}

void CSessionBusProbe::Stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Writing to the eventfd makes it readable, which ends the probe's waits; the write is
        // retried only when interrupted.
        while (::write(m_cancelFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
    m_cancelFd = -1;
}
