/*
 * Turns app and add-on records into display rows, and maps each pane to its texts and add-on
 * kinds. An entry's constructor works out its subtitle once, from the record and, for apps, the
 * assessment. It then holds the record either as its own copy or through the owner's reference
 * count. Lists of entries are handed on as index ranges over one shared vector, clamped when the
 * range is made.
 */
#include "app/model/Entry.h"

#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "app/model/Text.h"
#include "engine/Known.h"
#include "engine/Wording.h"

namespace ostrelle {
namespace {

// Spans returned by `addOnKinds` point straight into these arrays, so they need static storage.
constexpr AddOnKind kPrinters[] = {AddOnKind::printer, AddOnKind::scanner};
constexpr AddOnKind kAudio[] = {AddOnKind::audioUnit, AddOnKind::audioDriver};
constexpr AddOnKind kHelpers[] = {AddOnKind::privilegedHelper, AddOnKind::kernelExtension,
                                  AddOnKind::preferencePane, AddOnKind::screenSaver, AddOnKind::inputMethod};
constexpr AddOnKind kServices[] = {AddOnKind::launchAgent, AddOnKind::launchDaemon};

QString appSubtitle(const AppRecord& record, const Assessment& assessment) {
    QStringList parts{"App"};
    if (record.version) parts << toQString(*record.version);
    if (record.source == AppSource::appStore) {
        parts << "from the App Store";
    } else if (record.built) {
        // An old build is recognised only by how a note's text begins; rewording that note would
        // silently drop the year here.
        bool oldBuild = std::any_of(assessment.notes.begin(), assessment.notes.end(),
                                    [](const std::string& note) { return note.starts_with("Built in"); });
        std::optional<int> year = oldBuild ? wording::localYear(*record.built) : std::nullopt;
        if (year) parts << "built " + QString::number(*year);
    }
    return parts.join(" · ");
}

// The kind's raw value is matched against the row ids as text, so the two spellings must stay
// identical.
QString addOnSubtitle(const AddOnRecord& record) {
    const auto& rows = Known::bundled().addOns;
    std::string_view kind = rawValue(record.kind);
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Known::Kind& k) { return k.id == kind; });
    if (row == rows.end()) return "Add-on";
    return upperFirst(toQString(row->noun));
}

}  // namespace

std::optional<Pane> paneFromRaw(const QString& raw) {
    return fromRaw<Pane>(raw.toStdString());
}

QString rawText(Pane pane) {
    std::string_view raw = rawValue(pane);
    // The length is passed because a string view need not end in a zero byte.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString title(Pane pane) {
    switch (pane) {
        case Pane::overview:
            return "Overview";
        case Pane::allApps:
            return "All apps";
        case Pane::parts:
            return "Parts inside apps";
        case Pane::printers:
            return "Printers and scanners";
        case Pane::audio:
            return "Audio plug-ins";
        case Pane::helpers:
            return "Helpers";
        case Pane::services:
            return "Background services";
        case Pane::copies:
            return "Copies";
        case Pane::checklist:
            return "Checklist";
    }
    // Reached only by a value outside the enumeration; without a default, compilers can warn about
    // a pane that has no title.
    return {};
}

std::span<const AddOnKind> addOnKinds(Pane pane) {
    switch (pane) {
        case Pane::printers:
            return kPrinters;
        case Pane::audio:
            return kAudio;
        case Pane::helpers:
            return kHelpers;
        case Pane::services:
            return kServices;
        default:
            return {};
    }
}

Entry::Entry(const AppItem& item)
    : id(toQString(item.record.path)),
      name(toQString(item.record.name)),
      subtitle(appSubtitle(item.record, item.assessment)),
      assessment(item.assessment),
      app(std::make_shared<const AppRecord>(item.record)) {}

Entry::Entry(const AddOnItem& item)
    : id(toQString(item.record.path)),
      name(toQString(item.record.name)),
      subtitle(addOnSubtitle(item.record)),
      assessment(item.assessment),
      addOn(std::make_shared<const AddOnRecord>(item.record)) {}

// The pointer aims at `item.record` but counts references on `owner`, so the item must live inside
// what `owner` keeps alive.
Entry::Entry(const AppItem& item, const std::shared_ptr<const void>& owner)
    : id(toQString(item.record.path)),
      name(toQString(item.record.name)),
      subtitle(appSubtitle(item.record, item.assessment)),
      assessment(item.assessment),
      app(std::shared_ptr<const AppRecord>(owner, &item.record)) {}

Entry::Entry(const AddOnItem& item, const std::shared_ptr<const void>& owner)
    : id(toQString(item.record.path)),
      name(toQString(item.record.name)),
      subtitle(addOnSubtitle(item.record)),
      assessment(item.assessment),
      addOn(std::shared_ptr<const AddOnRecord>(owner, &item.record)) {}

SharedEntries::SharedEntries(std::vector<Entry> entries)
    : SharedEntries(std::make_shared<const std::vector<Entry>>(std::move(entries))) {}

SharedEntries::SharedEntries(std::shared_ptr<const std::vector<Entry>> list, std::size_t first,
                             std::size_t last)
    : list_(std::move(list)) {
    const std::size_t size = list_ ? list_->size() : 0;
    // `last` is clamped before `first`, so the range never runs backwards: with five entries, 7 to
    // 9 becomes 5 to 5, and 4 to 2 becomes 2 to 2, both empty.
    last_ = std::min(last, size);
    first_ = std::min(first, last_);
}

// `list` is copied, not moved, because its size is read in the same call and argument order is
// unspecified.
SharedEntries::SharedEntries(std::shared_ptr<const std::vector<Entry>> list)
    : SharedEntries(list, 0, list ? list->size() : 0) {}

// Only the id is hashed, matching equality; mixing in another field could give equal entries
// different hashes.
size_t qHash(const Entry& entry, size_t seed) noexcept {
    return ::qHash(entry.id, seed);
}

}  // namespace ostrelle
