#pragma once
// What the endpoint and the source check left out, as lines of the about box's details:
// each a short Chinese text with its English gloss, so that a bug report can quote them.

#include "ReceiveCounts.h"

#include <QString>

QString ReceivingDetails(const ReceiveCounts& counts);
