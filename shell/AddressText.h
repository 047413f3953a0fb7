#pragma once
// The address in use and why it was chosen, in a Chinese line and its English gloss, for
// "linquo --help" and the about box.

#include "LocalAddress.h"

#include <QStringList>

#include <string>

// inUse: the address the program uses; now: the choice this host makes now. When they
// differ (the address was chosen earlier), both are named.
QStringList AddressLines(const std::string& inUse, const LocalAddressChoice& now);
