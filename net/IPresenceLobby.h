#pragma once
// The lobby operations that the presence keeper runs in its sequences. CLobbyDlg
// implements it; tests use a fake that records the order.

class IPresenceLobby {
public:
    virtual ~IPresenceLobby() = default;
    // Returns once no hello of a running announcement can leave any more.
    virtual void StopAnnouncing() = 0;
    // Leaves or closes the current room as at exit.
    virtual void LeaveRoom() = 0;
    // The goodbye of the closing sequence to every known user.
    virtual void SayGoodbye() = 0;
    // Empties the user and room lists; private chat windows stay.
    virtual void ForgetLists() = 0;
    // Every datagram the endpoint sends from now on leaves from this address; an empty
    // text leaves the choice to the route.
    virtual void SetSourceAddress(const char* dottedIp) = 0;
    // Announces the profile's own user to the whole /16 again (both passes); it gates
    // nothing and shows nothing. With goodbyeFirst, every destination of the first pass
    // gets the user's goodbye right before the hello, for those who still list the user.
    virtual void Reannounce(bool goodbyeFirst) = 0;
};
