// The rating record kept in the settings as the rating moment's JSON text.
#include "app/model/RatingRecord.h"

#include "app/model/Clock.h"

namespace ostrelle::RatingRecord {

RatingMoment load(Settings& settings, Date now) {
    if (auto data = settings.data(SettingsKey::ratingMoment)) {
        if (auto stored = RatingMoment::decode(std::string_view(data->constData(), data->size())))
            return *stored;
    }
    RatingMoment fresh(now);
    save(settings, fresh);
    return fresh;
}

RatingMoment load(Settings& settings) {
    return load(settings, currentDate());
}

void save(Settings& settings, const RatingMoment& moment, Settings::Write write) {
    auto json = moment.encode();
    if (!json) return;
    settings.setData(SettingsKey::ratingMoment, QByteArray::fromStdString(*json), write);
}

}  // namespace ostrelle::RatingRecord
