// The pieces card's rows and the inspector's facts, and the card's opening and closing of rows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "app/ui/screens/Pieces.h"

namespace ostrelle {
namespace {

// These samples differ in their architectures alone; the second value is the same throughout, so
// differing words in the tests come from the architectures.
const MachOInfo kArm{{Arch::arm64}, 2};
const MachOInfo kIntel{{Arch::x86_64}, 2};
const MachOInfo kUniversal{{Arch::arm64, Arch::x86_64}, 2};
const MachOInfo kI386{{Arch::i386}, 2};
const MachOInfo kPowerPC{{Arch::ppc}, 2};
const MachOInfo kArm32{{Arch::arm32}, 2};

// Sets just the path, name and parts. The other fields keep their defaults, and the inspector
// tests rely on that to see which rows a bare record gives.
AppRecord app(std::vector<Part> parts) {
    AppRecord record;
    record.path = "/Applications/Foliant.app";
    record.name = "Foliant";
    record.parts = std::move(parts);
    return record;
}

// A twin is a part with an Apple silicon copy beside it, as the technical line says in words.
Part part(std::string path, PartKind kind, MachOInfo macho, bool twin = false) {
    return Part{std::move(path), kind, std::move(macho), twin};
}

TEST(PiecesRows, AppPartsInWords) {
    struct Case {
        Part part;
        const char* name;
        const char* what;
        const char* state;
        bool stops;
    };
    // A twin is settled before the kind or processor: the Intel helper with a twin is "Not used on
    // this Mac", and so is the resource with one. A resource without a twin is "Not part of the
    // app itself". Of the rest, Intel-only parts stop, while 32-bit and other processors get their
    // own words and do not count as stopping.
    const Case cases[] = {
        {part("Contents/MacOS/Foliant", PartKind::main, kArm), "Foliant", "The app itself", "Runs natively",
         false},
        {part("Contents/MacOS/Foliant", PartKind::main, kIntel), "Foliant", "The app itself", "Intel only",
         true},
        {part("Contents/MacOS/Foliant", PartKind::main, kI386), "Foliant", "The app itself", "32-bit", false},
        {part("Contents/MacOS/Foliant", PartKind::main, kArm32), "Foliant", "The app itself",
         "Another processor", false},
        {part("Contents/Library/LoginItems/Foliant Helper.app/Contents/MacOS/Foliant Helper",
              PartKind::loginItem, kIntel),
         "Foliant Helper", "Login item", "Intel only", true},
        {part("Contents/PlugIns/Share.appex/Contents/MacOS/Share", PartKind::shareExtension, kIntel), "Share",
         "Share extension", "Intel only", true},
        {part("Contents/Resources/bin/x86_64/sync", PartKind::helper, kIntel, true), "sync", "Helper",
         "Not used on this Mac", false},
        {part("Contents/Resources/bin/convert", PartKind::resource, kIntel), "convert",
         "A tool inside the app", "Not part of the app itself", false},
        {part("Contents/Resources/bin/sync", PartKind::resource, kIntel, true), "sync",
         "A tool inside the app", "Not used on this Mac", false},
        // A stopping part's own list noun keeps its inner capitals ("Finder extension").
        {part("Contents/PlugIns/Find.appex/Contents/MacOS/Find", PartKind::finderExtension, kIntel), "Find",
         "Finder extension", "Intel only", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part.path);
        const auto rows = pieceRows(app({c.part}));
        ASSERT_EQ(rows.size(), 1u);
        // The id is the part's whole path, and the card uses it to remember which rows are open;
        // the name is just the last piece of that path.
        EXPECT_EQ(rows[0].id, QString::fromStdString(c.part.path));
        EXPECT_EQ(rows[0].name, c.name);
        EXPECT_EQ(rows[0].what, c.what);
        EXPECT_EQ(rows[0].state, c.state);
        EXPECT_EQ(rows[0].stops, c.stops);
    }
}

TEST(PiecesRows, OnlyTheMainProgramAndPartsThatStopOrAreIntelOnly) {
    // Five parts give two rows. The main program stays although it runs natively, and the Intel
    // tool stays although its twin keeps it from stopping anything. The 32-bit framework, the
    // native extension and the PowerPC tool are left out.
    const AppRecord record = app({
        part("Contents/Frameworks/Old.framework/Old", PartKind::framework, kI386),
        part("Contents/MacOS/Foliant", PartKind::main, kUniversal),
        part("Contents/PlugIns/Native.appex/Contents/MacOS/Native", PartKind::extension, kArm),
        part("Contents/Resources/ppc-tool", PartKind::resource, kPowerPC),
        part("Contents/Resources/bin/darwin-x64/sync", PartKind::resource, kIntel, true),
    });
    const auto rows = pieceRows(record);
    ASSERT_EQ(rows.size(), 2u);
    // The framework comes first in the record, but it is dropped, so the main program leads.
    EXPECT_EQ(rows[0].name, "Foliant");
    EXPECT_EQ(rows[1].tech,
              "Contents/Resources/bin/darwin-x64/sync · x86_64 · an Apple silicon copy is beside it");
}

TEST(PiecesRows, AtMostTwelveRows) {
    // The main program and 30 Intel plug-ins make 31 parts that all qualify, well over the limit.
    std::vector<Part> parts{part("Contents/MacOS/Foliant", PartKind::main, kIntel)};
    for (int i = 0; i < 30; ++i)
        parts.push_back(part("Contents/PlugIns/P" + std::to_string(i) + ".plugin/Contents/MacOS/P",
                             PartKind::plugin, kIntel));
    const auto rows = pieceRows(app(parts));
    EXPECT_EQ(rows.size(), 12u);
    // The main program takes one of the 12 rows, leaving 11 for P0 to P10. The record's order is
    // kept: sorted as text, P10 would follow P1 and the last row would be P18.
    EXPECT_EQ(rows.back().id, "Contents/PlugIns/P10.plugin/Contents/MacOS/P");
    // The heading is given the number of rows shown, 12, and not the 31 parts of the record.
    EXPECT_EQ(piecesHeading(rows.size()), "WHAT IT’S MADE OF · 12 PIECES");
    EXPECT_EQ(piecesHeading(1), "WHAT IT’S MADE OF · 1 PIECE");
}

TEST(PiecesRows, AKindTheListDoesNotNameIsAPart) {
    // A copy, so removing a kind here does not touch the bundled list that other tests use.
    Known known = Known::bundled();
    std::erase_if(known.parts, [](const Known::Kind& k) { return k.id == "widget"; });
    const auto rows =
        pieceRows(app({part("Contents/PlugIns/W.appex/Contents/MacOS/W", PartKind::widget, kIntel)}), known);
    // A kind without a name still gets its row; the wording alone falls back.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].what, "A part");
}

TEST(PiecesRows, AddOnProgramsInWords) {
    struct Case {
        AddOnKind kind;
        MachOInfo macho;
        const char* what;
        const char* state;
        bool stops;
    };
    // The printer has its own phrase and the other kinds tried here share "Its program". Unlike an
    // app's resources, none is set aside by kind: the processor alone decides the state. An empty
    // MachOInfo, with no architectures at all, reads the same as an unfamiliar processor.
    const Case cases[] = {
        {AddOnKind::printer, kIntel, "Part of the printer driver", "Intel only", true},
        {AddOnKind::scanner, kIntel, "Its program", "Intel only", true},
        {AddOnKind::audioUnit, kUniversal, "Its program", "Runs natively", false},
        {AddOnKind::launchAgent, kI386, "Its program", "32-bit", false},
        {AddOnKind::kernelExtension, kArm32, "Its program", "Another processor", false},
        {AddOnKind::privilegedHelper, MachOInfo{}, "Its program", "Another processor", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        AddOnRecord addOn;
        addOn.kind = c.kind;
        addOn.path = "/Library/Printers/Ridgeway";
        addOn.programs = {{"/Library/Printers/Ridgeway/Filter/rastertoridgeway", c.macho}};
        const auto rows = pieceRows(addOn);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "rastertoridgeway");
        EXPECT_EQ(rows[0].what, c.what);
        EXPECT_EQ(rows[0].state, c.state);
        EXPECT_EQ(rows[0].stops, c.stops);
        // An add-on's programs carry full paths, where an app's parts are given relative to the
        // app.
        EXPECT_EQ(rows[0].tech, "/Library/Printers/Ridgeway/Filter/rastertoridgeway · " +
                                    QString::fromStdString(c.macho.label()));
    }

    AddOnRecord many;
    // Twenty programs are cut to the same 12 rows as an app's parts.
    for (int i = 0; i < 20; ++i)
        many.programs.push_back({"/Library/Extensions/K" + std::to_string(i), kIntel});
    EXPECT_EQ(pieceRows(many).size(), 12u);
    EXPECT_TRUE(pieceRows(AddOnRecord{}).empty());
}

// MARK: the card

TEST(PiecesCard, ClickingARowOpensAndClosesItsTechnicalLine) {
    PiecesView view;
    view.resize(700, 300);
    // The Intel tool gets a row even though it is not part of the app itself, so the card has a
    // second row to click.
    const auto rows = pieceRows(app({part("Contents/MacOS/Foliant", PartKind::main, kArm),
                                     part("Contents/Resources/tool", PartKind::resource, kIntel)}));
    view.setRows(rows);
    view.show();
    ASSERT_EQ(view.rowViews().size(), 2u);
    EXPECT_EQ(view.headingText(), "WHAT IT’S MADE OF · 2 PIECES");
    PieceRowView* second = view.rowViews()[1];
    // A screen reader hears the name, what the piece is and its state in one phrase, without
    // opening the row.
    EXPECT_EQ(second->button()->accessibleName(), "tool: A tool inside the app. Not part of the app itself");
    // Rows start closed, with the technical line present but hidden.
    EXPECT_FALSE(second->techLine()->isVisible());

    QTest::mouseClick(second->button(), Qt::LeftButton);
    EXPECT_TRUE(second->isOpen());
    EXPECT_TRUE(second->techLine()->isVisible());
    // Open rows are remembered by id and not by position, which lets them survive a new list.
    EXPECT_EQ(view.openPieces(), std::set<QString>{"Contents/Resources/tool"});
    // Rows open independently; opening one leaves the others as they were.
    EXPECT_FALSE(view.rowViews()[0]->isOpen());

    QTest::mouseClick(second->button(), Qt::LeftButton);
    EXPECT_FALSE(second->isOpen());
    EXPECT_FALSE(second->techLine()->isVisible());
    EXPECT_TRUE(view.openPieces().empty());
}

TEST(PiecesCard, NewRowsKeepOpenedRowsThatAreStillThere) {
    PiecesView view;
    // Built by hand, since setRows goes by the ids and does not need a record behind them.
    const PieceRow a{"a", "A", "The app itself", "Runs natively", "a · arm64", false};
    const PieceRow b{"b", "B", "Login item", "Intel only", "b · x86_64", true};
    view.setRows({a, b});
    view.toggle("a");
    view.toggle("b");
    PieceRowView* kept = view.rowViews()[0];

    // The same id with a new state stands for the same piece after another read, while "b" is gone
    // from the new list.
    PieceRow changed = a;
    changed.state = "Intel only";
    view.setRows({changed});
    ASSERT_EQ(view.rowViews().size(), 1u);
    // The row's widget is reused for the same id, so the pointer taken earlier is still good and
    // shows the new state.
    EXPECT_EQ(view.rowViews()[0], kept);
    EXPECT_TRUE(kept->isOpen());
    EXPECT_EQ(kept->row().state, "Intel only");
    // "b" was open too, but its id is dropped along with its row, so it would not come back
    // already open.
    EXPECT_EQ(view.openPieces(), std::set<QString>{"a"});
    EXPECT_EQ(view.headingText(), "WHAT IT’S MADE OF · 1 PIECE");
}

// MARK: inspector

QString valueOf(const std::vector<InspectorRow>& rows, const QString& title) {
    for (const auto& row : rows)
        if (row.title == title) return row.value;
    // A visible marker, so a missing row fails with a clear message and cannot pass for a row with
    // an empty value.
    return QStringLiteral("<none>");
}

TEST(InspectorRows, AllSixInOrder) {
    AppRecord record = app({});
    record.version = "4.2";
    record.build = "1187";
    record.source = AppSource::developerID;
    record.hasOwnUpdater = true;
    record.minimumSystem = "12.0";
    record.main = kUniversal;
    // Compared as a whole, so titles, values and order are all fixed. The build goes in brackets
    // after the version, and "Where" is the folder that holds the app, without the app's own name.
    const std::vector<InspectorRow> expected{
        {"Version", "4.2 (1187)"},
        {"Came from", "The developer (signed with a Developer ID)"},
        {"Updates", "Has its own Check for Updates"},
        {"Built for", "macOS 12.0 and later"},
        {"Main program", "Universal: Apple silicon and Intel"},
        {"Where", "Applications"},
    };
    EXPECT_EQ(inspectorRows(record), expected);
}

TEST(InspectorRows, TheDashAndEmptyValuesDropTheirRows) {
    // No version, build, minimum system or main program is set, so "Version", "Built for" and
    // "Main program" disappear. The other three have words for a bare record and stay.
    const auto bare = inspectorRows(app({}));
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[0].title, "Came from");
    EXPECT_EQ(bare[1].title, "Updates");
    EXPECT_EQ(bare[2].title, "Where");

    AppRecord onlyBuild = app({});
    // With one half missing, the value keeps no stray space or empty brackets: "(77)" and "2.0".
    onlyBuild.build = "77";
    EXPECT_EQ(valueOf(inspectorRows(onlyBuild), "Version"), "(77)");
    AppRecord onlyVersion = app({});
    onlyVersion.version = "2.0";
    EXPECT_EQ(valueOf(inspectorRows(onlyVersion), "Version"), "2.0");
}

TEST(InspectorRows, WhereItCameFromAndHowItUpdates) {
    struct Case {
        AppSource source;
        bool ownUpdater;
        const char* cameFrom;
        const char* updates;
    };
    // The App Store row has an updater of its own and still updates through the App Store, so the
    // source is decided first. For the other sources tried with the flag both ways, Apple and ad
    // hoc, the flag chooses between the app's own updater and the developer's site. Ad hoc,
    // unsigned and unknown sources all read "Unknown".
    const Case cases[] = {
        {AppSource::appStore, true, "The App Store", "Through the App Store"},
        {AppSource::developerID, false, "The developer (signed with a Developer ID)",
         "From the developer’s site"},
        {AppSource::apple, false, "Apple", "From the developer’s site"},
        {AppSource::apple, true, "Apple", "Has its own Check for Updates"},
        {AppSource::adHoc, false, "Unknown", "From the developer’s site"},
        {AppSource::adHoc, true, "Unknown", "Has its own Check for Updates"},
        {AppSource::unsigned_, false, "Unknown", "From the developer’s site"},
        {AppSource::unknown, false, "Unknown", "From the developer’s site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.source)));
        AppRecord record = app({});
        record.source = c.source;
        record.hasOwnUpdater = c.ownUpdater;
        const auto rows = inspectorRows(record);
        EXPECT_EQ(valueOf(rows, "Came from"), c.cameFrom);
        EXPECT_EQ(valueOf(rows, "Updates"), c.updates);
    }
}

TEST(InspectorRows, MainProgram) {
    struct Case {
        std::vector<Arch> archs;
        const char* value;
    };
    // Universal needs Apple silicon and 64-bit Intel together, in either order. Otherwise the best
    // match wins: arm64 with i386 is "Apple silicon", x86_64 with i386 is "Intel only", and i386
    // with ppc is "32-bit".
    const Case cases[] = {
        {{Arch::x86_64, Arch::arm64}, "Universal: Apple silicon and Intel"},
        {{Arch::arm64e}, "Apple silicon"},
        {{Arch::arm64, Arch::i386}, "Apple silicon"},
        {{Arch::x86_64, Arch::i386}, "Intel only"},
        {{Arch::i386, Arch::ppc}, "32-bit"},
        {{Arch::arm32}, "Another processor"},
        {{}, "Another processor"},
    };
    for (const Case& c : cases) {
        AppRecord record = app({});
        // A main program that is set but has no architectures still gets a row, unlike a record
        // with no main program, whose row is dropped.
        record.main = MachOInfo{c.archs, 2};
        EXPECT_EQ(valueOf(inspectorRows(record), "Main program"), c.value) << MachOInfo{c.archs, 2}.label();
    }
}

TEST(InspectorColumn, ShowsTheRowsAndFollowsANewRecord) {
    AppRecord record = app({});
    Inspector inspector(record);
    EXPECT_EQ(inspector.width(), 270);
    EXPECT_EQ(inspector.rows().size(), 3u);
    record.version = "5.0";
    // Changing the local record does not stand in for this call, which hands the column the new
    // values.
    inspector.setRecord(record);
    // The version adds one row to the three of a bare record, and it takes the first place.
    ASSERT_EQ(inspector.rows().size(), 4u);
    EXPECT_EQ(inspector.rows()[0], (InspectorRow{"Version", "5.0"}));
}

}  // namespace
}  // namespace ostrelle
