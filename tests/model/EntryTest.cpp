#include <QSet>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "app/model/Entry.h"
#include "support/ScopedEnv.h"

namespace ostrelle {
namespace {

// 2020-12-31 23:30:00 UTC: still 2020 in New York, already 2021 in Tokyo.
constexpr Date kNewYearsEve = 631150200;

// TZ set for the life of the value.
struct TimeZone : test::ScopedEnv {
    explicit TimeZone(const char* zone) : ScopedEnv("TZ", zone) {}
};

AppItem app(std::optional<std::string> version, AppSource source, std::optional<Date> built,
            std::vector<std::string> notes) {
    AppItem item;
    item.record.path = "/Applications/Inkwell.app";
    item.record.name = "Inkwell";
    item.record.version = std::move(version);
    item.record.source = source;
    item.record.built = built;
    item.assessment.notes = std::move(notes);
    return item;
}

AddOnItem addOn(AddOnKind kind) {
    AddOnItem item;
    item.record.kind = kind;
    item.record.path = "/Library/Printers/Lumen";
    item.record.name = "Lumen";
    return item;
}

TEST(Pane, CasesInOrderWithRawValuesAndTitles) {
    struct Row {
        Pane pane;
        const char* raw;
        const char* title;
    };
    const Row rows[] = {
        {Pane::overview, "overview", "Overview"},
        {Pane::allApps, "allApps", "All apps"},
        {Pane::parts, "parts", "Parts inside apps"},
        {Pane::printers, "printers", "Printers and scanners"},
        {Pane::audio, "audio", "Audio plug-ins"},
        {Pane::helpers, "helpers", "Helpers"},
        {Pane::services, "services", "Background services"},
        {Pane::copies, "copies", "Copies"},
        {Pane::checklist, "checklist", "Checklist"},
    };
    std::vector<Pane> order;
    for (const Row& row : rows) order.push_back(row.pane);
    EXPECT_EQ(allCases<Pane>(), order);
    for (const Row& row : rows) {
        EXPECT_EQ(rawText(row.pane), row.raw);
        EXPECT_EQ(title(row.pane), row.title);
        EXPECT_EQ(paneFromRaw(row.raw), row.pane);
    }
}

TEST(Pane, FromRawAcceptsOnlyExactRawValues) {
    for (const char* text :
         {"", "Overview", "allapps", "ALLAPPS", " parts", "parts ", "Parts inside apps", "trash"})
        EXPECT_EQ(paneFromRaw(text), std::nullopt) << text;
}

TEST(Pane, AddOnSectionsCoverEveryKindOnce) {
    using K = AddOnKind;
    EXPECT_EQ(std::vector(addOnKinds(Pane::printers).begin(), addOnKinds(Pane::printers).end()),
              (std::vector{K::printer, K::scanner}));
    EXPECT_EQ(std::vector(addOnKinds(Pane::audio).begin(), addOnKinds(Pane::audio).end()),
              (std::vector{K::audioUnit, K::audioDriver}));
    EXPECT_EQ(std::vector(addOnKinds(Pane::helpers).begin(), addOnKinds(Pane::helpers).end()),
              (std::vector{K::privilegedHelper, K::kernelExtension, K::preferencePane, K::screenSaver,
                           K::inputMethod}));
    EXPECT_EQ(std::vector(addOnKinds(Pane::services).begin(), addOnKinds(Pane::services).end()),
              (std::vector{K::launchAgent, K::launchDaemon}));
    for (Pane pane : {Pane::overview, Pane::allApps, Pane::parts, Pane::copies, Pane::checklist})
        EXPECT_TRUE(addOnKinds(pane).empty()) << rawValue(pane);
}

TEST(Entry, AppEntryCarriesTheRecord) {
    AppItem item = app("2.1", AppSource::developerID, std::nullopt, {});
    item.assessment.verdict = VerdictID::wontOpen;
    Entry entry(item);
    EXPECT_EQ(entry.id, "/Applications/Inkwell.app");
    EXPECT_EQ(entry.name, "Inkwell");
    EXPECT_EQ(entry.assessment, item.assessment);
    EXPECT_EQ(entry.app, item.record);
    EXPECT_FALSE(entry.addOn);
}

TEST(Entry, AppSubtitles) {
    TimeZone utc("UTC0");
    struct Case {
        std::optional<std::string> version;
        AppSource source;
        std::optional<Date> built;
        std::vector<std::string> notes;
        const char* subtitle;
    };
    const std::vector<std::string> oldBuild{"Needs an update.", "Built in 2015, long before Apple silicon."};
    const Case cases[] = {
        {"3.2", AppSource::appStore, std::nullopt, {}, "App · 3.2 · from the App Store"},
        {"3.2", AppSource::appStore, 400000000, oldBuild, "App · 3.2 · from the App Store"},
        {std::nullopt, AppSource::appStore, std::nullopt, {}, "App · from the App Store"},
        {"1.0", AppSource::developerID, 400000000, oldBuild, "App · 1.0 · built 2013"},
        {std::nullopt, AppSource::unsigned_, 400000000, oldBuild, "App · built 2013"},
        {"1.0", AppSource::developerID, 400000000, {}, "App · 1.0"},
        {"1.0", AppSource::developerID, std::nullopt, oldBuild, "App · 1.0"},
        {"1.0", AppSource::developerID, 400000000, {"built in 2015"}, "App · 1.0"},
        {"1.0", AppSource::developerID, 400000000, {" Built in 2015"}, "App · 1.0"},
        {"1.0", AppSource::developerID, 400000000, {"Built i"}, "App · 1.0"},
        {"1.0", AppSource::developerID, 400000000, {"Built in"}, "App · 1.0 · built 2013"},
        {std::nullopt, AppSource::unknown, std::nullopt, {}, "App"},
        // A fraction of a second before 2001 is still 2000.
        {std::nullopt, AppSource::adHoc, -0.25, {"Built in 2000"}, "App · built 2000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entry(app(c.version, c.source, c.built, c.notes)).subtitle, c.subtitle) << c.subtitle;
}

TEST(Entry, BuildYearIsTheYearInTheUsersTimeZone) {
    const std::vector<std::string> notes{"Built in 2020."};
    {
        TimeZone newYork("EST5");
        EXPECT_EQ(Entry(app("1.0", AppSource::developerID, kNewYearsEve, notes)).subtitle,
                  "App · 1.0 · built 2020");
    }
    {
        TimeZone tokyo("JST-9");
        EXPECT_EQ(Entry(app("1.0", AppSource::developerID, kNewYearsEve, notes)).subtitle,
                  "App · 1.0 · built 2021");
    }
}

TEST(Entry, AddOnSubtitleIsTheShippedNounUpperCased) {
    struct Case {
        AddOnKind kind;
        const char* subtitle;
    };
    const Case cases[] = {
        {AddOnKind::printer, "Printer driver"},
        {AddOnKind::privilegedHelper, "Privileged helper"},
        {AddOnKind::launchAgent, "Background agent"},
        {AddOnKind::launchDaemon, "System service"},
        {AddOnKind::audioUnit, "Audio plug-in"},
        {static_cast<AddOnKind>(99), "Add-on"},  // a kind the shipped list has no row for
    };
    for (const Case& c : cases) {
        AddOnItem item = addOn(c.kind);
        Entry entry(item);
        EXPECT_EQ(entry.subtitle, c.subtitle);
        EXPECT_EQ(entry.id, "/Library/Printers/Lumen");
        EXPECT_EQ(entry.name, "Lumen");
        EXPECT_EQ(entry.addOn, item.record);
        EXPECT_FALSE(entry.app);
    }
}

TEST(Entry, IdentityIsTheIdAlone) {
    AppItem one = app("1.0", AppSource::appStore, std::nullopt, {});
    AppItem other = app("9.9", AppSource::developerID, 1, {"Built in 2001"});
    other.record.name = "Renamed";
    other.assessment.verdict = VerdictID::alreadyDead;
    EXPECT_EQ(Entry(one), Entry(other));
    EXPECT_EQ(qHash(Entry(one)), qHash(Entry(other)));
    EXPECT_EQ(std::hash<Entry>{}(Entry(one)), std::hash<Entry>{}(Entry(other)));

    AddOnItem sameIdAsApp = addOn(AddOnKind::printer);
    sameIdAsApp.record.path = one.record.path;
    EXPECT_EQ(Entry(one), Entry(sameIdAsApp));

    other.record.path = "/Applications/Inkwell 2.app";
    EXPECT_NE(Entry(one), Entry(other));
    QSet<Entry> set{Entry(one), Entry(sameIdAsApp), Entry(other)};
    EXPECT_EQ(set.size(), 2);
}

}  // namespace
}  // namespace ostrelle
