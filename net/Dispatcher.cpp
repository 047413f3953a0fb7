/*
 * Decodes one datagram, asks the optional source check, then routes it by type to the handler or
 * to the room window. Membership types reach the window only in the role they belong to, read from
 * theProfile's m_hosting and m_joined.
 */
#include "Dispatcher.h"

#include "CSourceCheck.h"
#include "IDatagramHandler.h"
#include "IRoomWindow.h"
#include "Packet.h"
#include "Profile.h"

namespace {

// Membership datagrams reach only the window of the matching role.
IRoomWindow* HostWindow(IDatagramHandler& handler)
{
    return theProfile.m_hosting ? handler.RoomWindow() : nullptr;
}

IRoomWindow* MemberWindow(IDatagramHandler& handler)
{
    return theProfile.m_joined ? handler.RoomWindow() : nullptr;
}

} // namespace

void DispatchDatagram(const void* data, size_t len, uint32_t source, IDatagramHandler& handler,
                      CSourceCheck* check)
{
    Datagram d;
    if (!DecodeDatagram(data, len, d))
        return;
    // The member window is looked up before the check because membership notices speak for the
    // joined room's creator; while not joined the check gets null.
    IRoomWindow* window = MemberWindow(handler);
    // With no check, every datagram that decodes goes on to its case.
    if (check && !check->Admit(d, source, window ? &window->Room().creator : nullptr))
        return;
    switch (d.type) {
    case PT_HELLO:
        handler.OnHello(d.user);
        break;
    case PT_HELLO_ACK:
        handler.OnHelloAck(d.user);
        break;
    case PT_ROOM_INFO:
        handler.OnRoomInfo(d.room);
        break;
    case PT_BYE:
        handler.OnBye(d.user);
        break;
    case PT_ROOM_CLOSED:
        handler.OnRoomClosed(d.room);
        break;
    case PT_HOST_BYE:
        handler.OnHostBye(d.room);
        break;
    case PT_PRIVATE_MSG:
        handler.OnPrivateMessage(d.user, d.text);
        break;
    case PT_ROOM_UPDATE:
        handler.OnRoomUpdate(d.room);
        break;
    case PT_ROOM_LEAVE:
        // window is reassigned here because it may still hold the member window from the check
        // above; leave and join requests belong to a host.
        if ((window = HostWindow(handler)) != nullptr)
            window->OnMemberLeave(d.user);
        break;
    case PT_ROOM_JOIN:
        if ((window = HostWindow(handler)) != nullptr)
            window->OnJoinRequest(d.user);
        break;
    // Entered and left notices go only to the window of a joined room.
    case PT_MEMBER_ADD:
        if ((window = MemberWindow(handler)) != nullptr)
            window->OnMemberEntered(d.user);
        break;
    case PT_MEMBER_REMOVE:
        if ((window = MemberWindow(handler)) != nullptr)
            window->OnMemberLeft(d.user);
        break;
    // Room lines reach the open window in either role, with no role gate.
    case PT_ROOM_SAY:
        if ((window = handler.RoomWindow()) != nullptr)
            window->ShowPublicLine(d.user, d.text);
        break;
    case PT_ROOM_SAY_TO:
        if ((window = handler.RoomWindow()) != nullptr)
            window->ShowDirectedLine(d.user, d.addressee, d.text);
        break;
    // Types that decode but have no case are dropped.
    default:
        break;
    }
}
