// One row of the user interface (`Entry`): an app or an add-on of a read with the second line shown under its
// name; and the sections of the main window (`Pane`) with their titles and the add-on kinds each one lists.
#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/AddOnReader.h"
#include "engine/AppReader.h"
#include "engine/Assessor.h"
#include "engine/Coding.h"
#include "engine/Inventory.h"

namespace ostrelle {

// The main window's sections, in the order the sidebar shows them; the raw value is the case name.
enum class Pane { overview, allApps, parts, printers, audio, helpers, services, copies, checklist };

inline constexpr std::array<std::string_view, 9> kPaneNames = {
    "overview", "allApps", "parts", "printers", "audio", "helpers", "services", "copies", "checklist"};
constexpr std::span<const std::string_view> rawNames(Pane) {
    return kPaneNames;
}

// The section whose raw value is exactly this text (case-sensitive); none for any other text.
std::optional<Pane> paneFromRaw(const QString& raw);
QString rawText(Pane pane);
QString title(Pane pane);
// The add-on kinds a section lists; empty for the sections that list no add-ons.
std::span<const AddOnKind> addOnKinds(Pane pane);

// The record an entry shows: shared with what holds it (the model's read) rather than copied, so entries are
// cheap to copy. It reads like an optional record.
template <class Record>
class SharedRecord {
  public:
    SharedRecord() = default;
    explicit SharedRecord(std::shared_ptr<const Record> record) : record_(std::move(record)) {}

    bool has_value() const { return record_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const Record& operator*() const { return *record_; }
    const Record* operator->() const { return record_.get(); }
    // As an optional compares: equal to a record it holds an equal of, and to none when it holds none.
    friend bool operator==(const SharedRecord& shared, const Record& record) {
        return shared.has_value() && *shared == record;
    }
    bool operator==(std::nullopt_t) const { return !has_value(); }

  private:
    std::shared_ptr<const Record> record_;
};

// One app or add-on as the views show it. Entries are equal when their ids are, whatever else they hold.
struct Entry {
    QString id;  // the record's path
    QString name;
    QString subtitle;
    Assessment assessment;
    SharedRecord<AppRecord> app;      // set for an app
    SharedRecord<AddOnRecord> addOn;  // set for an add-on

    // "App", the version when there is one, then "from the App Store" for an App Store app, or else "built"
    // and the year of the build in the user's time zone when the judgement notes an old build; joined by " ·
    // ".
    explicit Entry(const AppItem& item);
    // The shipped list's noun for the add-on's kind with its first character upper-cased; "Add-on" when the
    // list has no row for the kind.
    explicit Entry(const AddOnItem& item);
    // The same, sharing the item's record with `owner`, which keeps it alive, instead of copying it.
    Entry(const AppItem& item, const std::shared_ptr<const void>& owner);
    Entry(const AddOnItem& item, const std::shared_ptr<const void>& owner);

    bool operator==(const Entry& other) const { return id == other.id; }
};

size_t qHash(const Entry& entry, size_t seed = 0) noexcept;

// A run of entries shared with the list that holds them (the model's lists), never copied: holding one keeps
// that list alive. The entries of the run never change; the list behind it may only grow past its end.
class SharedEntries {
  public:
    SharedEntries() = default;
    // A list of its own.
    SharedEntries(std::vector<Entry> entries);  // NOLINT: a vector is a list
    SharedEntries(std::initializer_list<Entry> entries) : SharedEntries(std::vector<Entry>(entries)) {}
    // Entries [first, last) of a shared list.
    SharedEntries(std::shared_ptr<const std::vector<Entry>> list, std::size_t first, std::size_t last);
    SharedEntries(std::shared_ptr<const std::vector<Entry>> list);  // NOLINT: the whole list

    std::size_t size() const { return last_ - first_; }
    bool empty() const { return first_ == last_; }
    const Entry& operator[](std::size_t index) const { return (*list_)[first_ + index]; }
    const Entry& front() const { return (*this)[0]; }
    const Entry& back() const { return (*this)[size() - 1]; }
    // Valid until the list behind grows.
    const Entry* begin() const { return list_ ? list_->data() + first_ : nullptr; }
    const Entry* end() const { return list_ ? list_->data() + last_ : nullptr; }
    std::vector<Entry> toVector() const { return std::vector<Entry>(begin(), end()); }

    // Equal as lists of entries are: the same ids in the same order.
    friend bool operator==(const SharedEntries& a, const std::vector<Entry>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SharedEntries& a, const SharedEntries& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Whether `other` holds the same list from the same first entry, so its first entries are these.
    bool sharesStartWith(const SharedEntries& other) const {
        return list_ != nullptr && list_ == other.list_ && first_ == other.first_;
    }

  private:
    std::shared_ptr<const std::vector<Entry>> list_;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
};

}  // namespace ostrelle

template <>
struct std::hash<ostrelle::Entry> {
    std::size_t operator()(const ostrelle::Entry& entry) const noexcept { return ostrelle::qHash(entry); }
};
