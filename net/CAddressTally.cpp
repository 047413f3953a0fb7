/*
 * Counts listings per identity. Only an identity's first listing adds a user at its parsed
 * address, and only its last removal takes it off, erasing addresses that reach zero.
 */
#include "CAddressTally.h"

#include "Ipv4Text.h"

void CAddressTally::Add(const UserEntry& user)
{
    if (++m_listings[UserIdentity(user)] != 1)
        return;
    uint32_t address = 0;
    // An ip that does not parse still counts as a listing, but at no address.
    if (ParseIPv4(user.ip, sizeof user.ip, address))
        ++m_users[address];
}

void CAddressTally::Remove(const UserEntry& user)
{
    const auto it = m_listings.find(UserIdentity(user));
    if (it == m_listings.end() || --it->second > 0)
        return;
    m_listings.erase(it);
    uint32_t address = 0;
    if (!ParseIPv4(user.ip, sizeof user.ip, address))
        return;
    const auto at = m_users.find(address);
    if (at != m_users.end() && --at->second == 0)
        m_users.erase(at);
}

void CAddressTally::Clear()
{
    m_listings.clear();
    m_users.clear();
}

size_t CAddressTally::At(uint32_t address) const
{
    const auto it = m_users.find(address);
    return it == m_users.end() ? 0 : it->second;
}
