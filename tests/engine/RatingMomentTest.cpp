#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/RatingMoment.h"

namespace ostrelle {
namespace {

Json keysOf(const RatingMoment& moment) {
    return Json::parse(*moment.encode());
}

TEST(RatingMomentCoding, WritesTheTwoRequiredKeysAndAskedInOnlyWhenSet) {
    Json plain = keysOf(RatingMoment(800000000.25, 3));
    EXPECT_EQ(plain, Json::parse(R"({"firstOpened": 800000000.25, "goodResults": 3})"));

    Json asked = keysOf(RatingMoment(800000000, 0, "1.2"));
    EXPECT_EQ(asked, Json::parse(R"({"firstOpened": 800000000, "goodResults": 0, "askedIn": "1.2"})"));
    EXPECT_TRUE(asked["firstOpened"].is_number_integer()) << "a whole second is written without a fraction";
}

TEST(RatingMomentCoding, RoundTripKeepsEveryFieldAndTheFraction) {
    for (const RatingMoment& moment : {RatingMoment(0), RatingMoment(812345678.123456789, 7, "2.0"),
                                       RatingMoment(-1.5, std::numeric_limits<std::int64_t>::max())}) {
        auto back = RatingMoment::decode(*moment.encode());
        ASSERT_TRUE(back) << *moment.encode();
        EXPECT_EQ(*back, moment);
    }
}

TEST(RatingMomentCoding, DecodingTable) {
    struct Case {
        const char* json;
        std::optional<RatingMoment> expected;
    };
    const Case cases[] = {
        {R"({"firstOpened": 10, "goodResults": 2})", RatingMoment(10, 2)},
        {R"({"firstOpened": 10.5, "goodResults": 2, "askedIn": "1.1"})", RatingMoment(10.5, 2, "1.1")},
        {R"({"firstOpened": 10, "goodResults": 2, "askedIn": null})", RatingMoment(10, 2)},
        {R"({"firstOpened": 10, "goodResults": 2, "other": [1, 2]})", RatingMoment(10, 2)},
        // The field has a default in construction, yet the stored form requires it.
        {R"({"firstOpened": 10})", std::nullopt},
        {R"({"goodResults": 2})", std::nullopt},
        {R"({"firstOpened": "10", "goodResults": 2})", std::nullopt},
        {R"({"firstOpened": true, "goodResults": 2})", std::nullopt},
        {R"({"firstOpened": null, "goodResults": 2})", std::nullopt},
        {R"({"firstOpened": 10, "goodResults": 2.5})", std::nullopt},
        {R"({"firstOpened": 10, "goodResults": "2"})", std::nullopt},
        {R"({"firstOpened": 10, "goodResults": false})", std::nullopt},
        {R"({"firstOpened": 10, "goodResults": 9223372036854775808})", std::nullopt},
        {R"({"firstOpened": 10, "goodResults": 2, "askedIn": 1})", std::nullopt},
        {R"([10, 2])", std::nullopt},
        {R"(not json)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RatingMoment::decode(c.json), c.expected) << c.json;
}

TEST(RatingMomentCoding, ARecordThatCannotBeWrittenEncodesToNothing) {
    EXPECT_FALSE(RatingMoment(std::nan("")).encode());
    EXPECT_FALSE(RatingMoment(std::numeric_limits<double>::infinity()).encode());
    EXPECT_FALSE(RatingMoment(10, 0, std::string("1.\xff")).encode());
}

}  // namespace
}  // namespace ostrelle
