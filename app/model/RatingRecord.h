// The rating record: the one rating moment of this user, kept in the settings under "ratingMoment" as its
// JSON text. The program only keeps and counts it; it never asks for a rating.
#pragma once

#include "app/model/Settings.h"
#include "engine/RatingMoment.h"

namespace ostrelle::RatingRecord {

// The stored record; when there is none, or what is stored does not decode, a fresh one first opened `now`
// with no good results, saved at once.
RatingMoment load(Settings& settings, Date now);
// The same, first opened at the current time.
RatingMoment load(Settings& settings);

// Stores the record, replacing what was there; writes nothing when the record cannot be encoded.
void save(Settings& settings, const RatingMoment& moment, Settings::Write write = Settings::Write::now);

}  // namespace ostrelle::RatingRecord
