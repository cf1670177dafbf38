#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include <gtest/gtest.h>

#include "app/model/RatingRecord.h"

namespace ostrelle {
namespace {

class RatingRecordTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString file = dir.path() + "/Ostrelle.json";

    std::optional<RatingMoment> stored(Settings& settings) {
        auto data = settings.data(SettingsKey::ratingMoment);
        if (!data) return std::nullopt;
        return RatingMoment::decode(data->toStdString());
    }
};

TEST_F(RatingRecordTest, FirstLoadWritesAFreshRecord) {
    {
        Settings settings(file);
        RatingMoment first = RatingRecord::load(settings, 812000000.5);
        EXPECT_EQ(first, RatingMoment(812000000.5, 0));
        EXPECT_EQ(stored(settings), first);
    }
    Settings later(file);
    EXPECT_EQ(RatingRecord::load(later, 900000000), RatingMoment(812000000.5, 0))
        << "the stored record is kept";
}

TEST_F(RatingRecordTest, DamagedStoredValuesAreReplacedAtTheNextLoad) {
    const QByteArray damaged[] = {"not json", R"({"firstOpened": 5})",
                                  R"({"firstOpened": 5, "goodResults": "2"})", ""};
    for (const QByteArray& bytes : damaged) {
        Settings settings(file);
        settings.setData(SettingsKey::ratingMoment, bytes);
        EXPECT_EQ(RatingRecord::load(settings, 700.25), RatingMoment(700.25, 0)) << bytes.toStdString();
        EXPECT_EQ(stored(settings), RatingMoment(700.25, 0));
    }
    Settings settings(file);
    settings.setFlag(SettingsKey::ratingMoment, true);  // not data at all
    EXPECT_EQ(RatingRecord::load(settings, 800), RatingMoment(800, 0));
    EXPECT_EQ(stored(settings), RatingMoment(800, 0));
}

TEST_F(RatingRecordTest, CountingKeepsTheFirstOpeningAndAskedIn) {
    Settings settings(file);
    RatingRecord::save(settings, RatingMoment(1000, 4, "1.0"));
    for (int settle = 0; settle < 3; ++settle) {
        RatingMoment moment = RatingRecord::load(settings, 5000 + settle);
        moment.goodResults += 1;
        RatingRecord::save(settings, moment);
    }
    settings.sync();
    Settings reread(file);
    EXPECT_EQ(RatingRecord::load(reread, 9999), RatingMoment(1000, 7, "1.0"));
}

TEST_F(RatingRecordTest, ARecordThatCannotBeEncodedWritesNothing) {
    Settings settings(file);
    RatingRecord::save(settings, RatingMoment(1000, 2));
    RatingRecord::save(settings, RatingMoment(std::nan(""), 3));
    EXPECT_EQ(stored(settings), RatingMoment(1000, 2));
}

TEST_F(RatingRecordTest, WithoutAClockTheFreshRecordIsOpenedNow) {
    Settings settings(file);
    double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset;
    RatingMoment fresh = RatingRecord::load(settings);
    double after = QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset;
    EXPECT_GE(fresh.firstOpened, before - 0.001);
    EXPECT_LE(fresh.firstOpened, after + 0.001);
    EXPECT_EQ(fresh.goodResults, 0);
}

}  // namespace
}  // namespace ostrelle
