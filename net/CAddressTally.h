#pragma once
// How many users each address holds in the lobby's lists: a listed user and the creator of
// a listed room count once each, and once together when they are the same user.

#include "Records.h"
#include "UserIdentity.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CAddressTally {
public:
    // One more listing of the user (as a user or as a room's creator).
    void Add(const UserEntry& user);
    // One listing fewer; a user not listed changes nothing.
    void Remove(const UserEntry& user);
    void Clear();

    bool Holds(const UserEntry& user) const { return m_listings.count(UserIdentity(user)) != 0; }
    // Distinct users at the address (host byte order).
    size_t At(uint32_t address) const;

private:
    std::unordered_map<UserIdentity, int, UserIdentity::Hasher> m_listings;
    std::unordered_map<uint32_t, size_t> m_users;
};
