#include "engine/Inventory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/AsciiText.h"
#include "engine/WorkShare.h"
#include "engine/platform/Collation.h"
#include "engine/platform/MacDisks.h"
#include "engine/platform/PropertyList.h"

namespace ostrelle {

namespace {

// Reads every bundle, on `threads` threads, judges each record with `judge` on the thread that read it, and
// hands each record to `progress` in reading order on the calling thread as soon as it and all before it are
// read. `alongside` runs once: on several threads, on one of them before it takes its first bundle, so that
// the read keeps as many threads busy as it is given; otherwise after the bundles.
std::vector<AppItem> readBundles(const std::vector<AppReader::FoundApp>& bundles, bool signatures,
                                 const Inventory::Progress& progress, const FileSystem& fs, unsigned threads,
                                 const std::function<Assessment(const AppRecord&)>& judge,
                                 const std::function<void()>& alongside) {
    const int total = static_cast<int>(bundles.size());
    std::vector<AppItem> items(bundles.size());
    auto report = [&](std::size_t i) {
        if (progress) progress(static_cast<int>(i) + 1, total, items[i].record);
    };
    if (threads <= 1 || bundles.size() <= 1) {
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            items[i].record =
                AppReader::readInPool(bundles[i].path, signatures, fs, nullptr, bundles[i].resolved);
            items[i].assessment = judge(items[i].record);
            report(i);
        }
        alongside();
        return items;
    }

    std::mutex mutex;
    std::condition_variable readOne;
    std::vector<bool> done(bundles.size(), false);
    std::size_t next = 0;  // the next bundle a worker takes, under `mutex`
    // The record the calling thread waits for, under `mutex`: only its end wakes that thread, so a read of
    // many bundles wakes it about once per bundle it had to wait for, not once per bundle read.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t awaited = kNone;
    // Bundles taken and not read yet. A worker with no bundle left to take helps with theirs until none is
    // left: near the end of the read, a large bundle is walked by every thread.
    std::atomic<std::size_t> reading{0};
    WorkShare share;
    auto work = [&](bool first) {
        if (first) alongside();
        for (;;) {
            std::size_t i;
            {
                std::lock_guard lock(mutex);
                if (next == bundles.size()) break;
                i = next++;
                reading.fetch_add(1);
            }
            AppRecord record =
                AppReader::readInPool(bundles[i].path, signatures, fs, &share, bundles[i].resolved);
            Assessment assessment = judge(record);
            bool wanted = false;
            {
                std::lock_guard lock(mutex);
                items[i] = {std::move(record), std::move(assessment)};
                done[i] = true;
                wanted = i == awaited;
            }
            if (wanted) readOne.notify_one();
            reading.fetch_sub(1);
            share.wake();
        }
        share.help([&] { return reading.load() == 0; });
    };
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, bundles.size()); ++t)
        workers.emplace_back(work, t == 0);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        {
            std::unique_lock lock(mutex);
            if (!done[i]) {
                awaited = i;
                readOne.wait(lock, [&] { return done[i]; });
                awaited = kNone;
            }
        }
        report(i);  // record i is no longer written by anyone
    }
    return items;
}

// Calls `work(i)` for every i below `count`, on up to `threads` threads (the calling one among them), each
// index once.
void eachIndex(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    // Below this many items a thread costs more than it saves.
    constexpr std::size_t kPerThread = 64;
    const std::size_t helpers = std::min<std::size_t>(threads, count / kPerThread);
    if (helpers <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < helpers; ++t) workers.emplace_back(run);
    run();
}

std::vector<std::string> pathsOf(const std::vector<AppReader::FoundApp>& apps) {
    std::vector<std::string> out;
    out.reserve(apps.size());
    for (const auto& app : apps) out.push_back(app.path);
    return out;
}

std::size_t componentCount(const std::string& path) {
    return paths::components(path).size();
}

// The order of `Inventory::sortRecords`: by name as the file browser sorts names, then the shallower path
// first.
bool recordsInOrder(const AppRecord& a, const AppRecord& b) {
    if (int order = localizedStandardCompare(a.name, b.name); order != 0) return order < 0;
    return componentCount(a.path) < componentCount(b.path);
}

// The copies of each app with a bundle identifier, in the order the apps come.
std::vector<CopyGroup> groupCopies(const std::vector<AppItem>& items) {
    std::vector<CopyGroup> groups;
    std::unordered_map<std::string, std::size_t> byID;
    for (const auto& item : items) {
        const AppRecord& r = item.record;
        if (!r.bundleID) continue;
        auto [it, isNew] = byID.try_emplace(*r.bundleID, groups.size());
        if (isNew) groups.push_back({*r.bundleID, r.name, {}});
        groups[it->second].copies.push_back({r.path, r.version, true, CopyLocation::isXcodeBuild(r.path)});
    }
    return groups;
}

bool isOtherCopyWorthTelling(const std::string& path, const CopyGroup& group) {
    if (std::any_of(group.copies.begin(), group.copies.end(), [&](const auto& c) { return c.path == path; }))
        return false;
    return !path.starts_with("/System/") && path.find(".app/Contents/") == std::string::npos &&
           path.find("/.Trash/") == std::string::npos && path.find("/.Trashes/") == std::string::npos;
}

void addOtherCopies(std::vector<CopyGroup>& groups, const InventoryConfig& config, const FileSystem& fs) {
    if (!config.otherCopies) return;
    for (auto& group : groups) {
        for (const auto& path : config.otherCopies(group.bundleID)) {
            if (!isOtherCopyWorthTelling(path, group)) continue;
            const auto plist = PropertyList::readDictionary(fs, paths::join(path, "Contents/Info.plist"));
            group.copies.push_back({path, plist.text("CFBundleShortVersionString"), !plist.empty(),
                                    CopyLocation::isXcodeBuild(path)});
        }
    }
}

// "One thing needs you", "Three things need you", "12 things need you".
std::string needsText(std::int64_t count) {
    if (count == 1) return "One thing needs you";
    std::string words = wording::number(count);
    bool start = true;
    for (char& c : words) {
        if (start) c = ascii::upper(c);
        start = c == ' ';
    }
    return words + " things need you";
}

}  // namespace

std::vector<std::string> InventoryConfig::standard(const std::optional<std::string>& home,
                                                   bool includeApple) {
    std::vector<std::string> folders = {"/Applications", "/Applications/Utilities"};
    if (home) folders.push_back(paths::join(*home, "Applications"));
    if (includeApple) {
        folders.push_back("/System/Applications");
        folders.push_back("/System/Applications/Utilities");
    }
    return folders;
}

std::vector<const AppItem*> InventoryResult::distinctAppItems() const {
    std::vector<const AppItem*> out;
    out.reserve(apps.size());
    std::unordered_set<std::string_view> seen;
    for (const auto& item : apps)
        if (!item.record.bundleID || seen.insert(*item.record.bundleID).second) out.push_back(&item);
    return out;
}

std::vector<AppItem> InventoryResult::distinctApps() const {
    std::vector<AppItem> out;
    for (const AppItem* item : distinctAppItems()) out.push_back(*item);
    return out;
}

std::int64_t InventoryResult::needsYou() const {
    return needsYou(distinctAppItems());
}

std::int64_t InventoryResult::needsYou(const std::vector<const AppItem*>& distinct) const {
    return std::count_if(distinct.begin(), distinct.end(),
                         [](const AppItem* item) { return item->assessment.level == Level::needsYou; }) +
           std::count_if(addOns.begin(), addOns.end(),
                         [](const AddOnItem& item) { return item.assessment.level == Level::needsYou; });
}

std::int64_t InventoryResult::keepWorking() const {
    return keepWorking(distinctAppItems());
}

std::int64_t InventoryResult::keepWorking(const std::vector<const AppItem*>& distinct) {
    return std::count_if(distinct.begin(), distinct.end(),
                         [](const AppItem* item) { return item->assessment.verdict == VerdictID::native; });
}

std::int64_t extraCopies(const CopyGroup& group) {
    const auto own =
        std::count_if(group.copies.begin(), group.copies.end(), [](const auto& c) { return !c.madeByXcode; });
    return std::max<std::int64_t>(own - 1, 0);
}

void to_json(Json& j, const AppItem& item) {
    j = Json{{"record", item.record}, {"assessment", item.assessment}};
}
void from_json(const Json& j, AppItem& item) {
    coding::get(j, "record", item.record);
    coding::get(j, "assessment", item.assessment);
}
void to_json(Json& j, const AddOnItem& item) {
    j = Json{{"record", item.record}, {"assessment", item.assessment}};
}
void from_json(const Json& j, AddOnItem& item) {
    coding::get(j, "record", item.record);
    coding::get(j, "assessment", item.assessment);
}

void to_json(Json& j, const InventoryResult& r) {
    j = Json{{"apps", r.apps},
             {"addOns", r.addOns},
             {"copies", r.copies},
             {"rosetta", r.rosetta},
             {"isAppleSilicon", r.isAppleSilicon},
             {"answer", r.answer},
             {"seconds", r.seconds}};
}

void from_json(const Json& j, InventoryResult& r) {
    coding::get(j, "apps", r.apps);
    coding::get(j, "addOns", r.addOns);
    coding::get(j, "copies", r.copies);
    coding::get(j, "rosetta", r.rosetta);
    coding::get(j, "isAppleSilicon", r.isAppleSilicon);
    coding::get(j, "answer", r.answer);
    coding::get(j, "seconds", r.seconds);
}

// MARK: memory of the last read

ReadMemory ReadMemory::of(const InventoryResult& result) {
    ReadMemory m;
    auto remember = [&m](const std::string& id, const std::string& name, VerdictID verdict) {
        if (m.names.contains(id)) return;  // of two entries with one id, the first counts
        m.verdicts[id] = rawValue(verdict);
        m.names[id] = name;
    };
    // Every copy under its own path: a copy that becomes the one shown (because another went) is not new.
    for (const auto& item : result.apps) remember(item.id(), item.record.name, item.assessment.verdict);
    for (const auto& item : result.addOns) remember(item.id(), item.record.name, item.assessment.verdict);
    return m;
}

bool ReadMemory::outside(const std::string& id, const std::vector<std::string>& covered) {
    if (ascii::lowercased(paths::extension(id)) != "app") return false;
    return std::none_of(covered.begin(), covered.end(), [&](const std::string& folder) {
        return id.starts_with(folder.ends_with('/') ? folder : folder + "/");
    });
}

ReadMemory ReadMemory::keeping(const ReadMemory& old, const std::vector<std::string>& covered) const {
    ReadMemory out = *this;
    for (const auto& [id, name] : old.names) {
        if (!outside(id, covered) || names.contains(id)) continue;
        out.names[id] = name;
        if (auto verdict = old.verdicts.find(id); verdict != old.verdicts.end()) {
            out.verdicts[id] = verdict->second;
        } else {
            out.verdicts.erase(id);
        }
    }
    return out;
}

std::vector<std::string> ReadMemory::gone(const ReadMemory& old,
                                          const std::vector<std::string>& covered) const {
    std::vector<std::string> out;
    for (const auto& [id, name] : old.names)
        if (!names.contains(id) && !outside(id, covered)) out.push_back(id);
    std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        return localizedStandardLess(old.names.at(a), old.names.at(b));
    });
    return out;
}

void to_json(Json& j, const ReadMemory& memory) {
    j = Json{{"verdicts", memory.verdicts}, {"names", memory.names}};
}

void from_json(const Json& j, ReadMemory& memory) {
    coding::get(j, "verdicts", memory.verdicts);
    coding::get(j, "names", memory.names);
}

// MARK: the read

namespace Inventory {

std::optional<std::string> macOSVersion(const std::string& root, const FileSystem& fs) {
    std::string path = root;
    if (!path.ends_with('/')) path += '/';
    path += "System/Library/CoreServices/SystemVersion.plist";
    return macdisks::versionText(PropertyList::readDictionary(fs, path).text("ProductVersion"));
}

InventoryResult read(const InventoryConfig& config, const Known& known, bool isAppleSilicon,
                     RosettaStatus rosetta, const Progress& progress, const FileSystem& fs,
                     unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    // Every lookup of the read starts at the tree's root: it is opened once for the whole read.
    const auto held = fs.hold();

    // Each bundle once, by the path it leads to; the listing's resolved path is the one its read walks.
    std::vector<AppReader::FoundApp> bundles;
    std::unordered_set<std::string> resolved;
    for (const auto& folder : config.appFolders)
        for (auto& app : AppReader::appsResolved(folder, fs))
            if (resolved.insert(app.resolved).second) bundles.push_back(std::move(app));

    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const Assessor assessor(known, config.now, config.runningIntel, !isAppleSilicon,
                            macOSVersion(config.root, fs));
    InventoryResult result;
    // The add-ons depend on nothing the apps give, so on several threads they are read and judged while the
    // apps are, by one of the read's threads.
    std::exception_ptr addOnsFailed;
    auto readAddOns = [&, apps = AddOnReader::appsByIdentifier(pathsOf(bundles), fs)] {
        try {
            for (auto& addOn : AddOnReader::read(config.root, config.home, fs, apps)) {
                Assessment assessment = assessor.assess(addOn);
                result.addOns.push_back({std::move(addOn), std::move(assessment)});
            }
        } catch (...) {
            addOnsFailed = std::current_exception();
        }
    };
    // Each app is judged on its own as soon as it is read, as one with no other copies; the few that have
    // some are judged again below, once every copy is known.
    auto judgeAlone = [&](const AppRecord& record) { return assessor.assess(record, std::nullopt); };
    std::vector<AppItem> items =
        readBundles(bundles, config.signatures, progress, fs, threads, judgeAlone, readAddOns);
    bundles = {};
    if (addOnsFailed) std::rethrow_exception(addOnsFailed);

    // Ordered as `sortRecords` orders records; the order of the indices moves no app around.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return recordsInOrder(items[a].record, items[b].record);
    });
    result.apps.reserve(items.size());
    for (std::size_t i : order) result.apps.push_back(std::move(items[i]));
    items = {};

    std::vector<CopyGroup> groups = groupCopies(result.apps);
    addOtherCopies(groups, config, fs);
    std::erase_if(groups, [](const CopyGroup& g) { return g.copies.size() <= 1; });
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });

    std::unordered_map<std::string_view, const CopyGroup*> groupOf;  // one group per identifier
    for (const auto& group : groups) groupOf.emplace(group.bundleID, &group);
    std::vector<std::pair<std::size_t, const CopyGroup*>> withCopies;
    for (std::size_t i = 0; i < result.apps.size(); ++i) {
        const AppRecord& record = result.apps[i].record;
        if (!record.bundleID) continue;
        if (auto it = groupOf.find(*record.bundleID); it != groupOf.end())
            withCopies.emplace_back(i, it->second);
    }
    eachIndex(withCopies.size(), threads, [&](std::size_t k) {
        AppItem& item = result.apps[withCopies[k].first];
        item.assessment = assessor.assess(item.record, *withCopies[k].second);
    });

    result.copies = std::move(groups);
    result.rosetta = rosetta;
    result.isAppleSilicon = isAppleSilicon;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.answer = answer(result, known);
    return result;
}

void sortRecords(std::vector<AppRecord>& records) {
    std::stable_sort(records.begin(), records.end(), recordsInOrder);
}

std::string answer(const InventoryResult& result, const Known& known) {
    // A read that found nothing is no all-clear, on either kind of Mac: the folders read were likely not
    // the ones meant.
    if (result.apps.empty() && result.addOns.empty()) return known.answer("nothingFound");
    if (!result.isAppleSilicon) return known.answer("intelMac");
    const auto distinct = result.distinctAppItems();
    const std::string total = std::to_string(distinct.size());
    const std::int64_t count = result.needsYou(distinct);
    if (count == 0) return Known::fill(known.answer("allFine"), {{"total", total}});
    const bool appsNeedYou = std::any_of(distinct.begin(), distinct.end(), [](const AppItem* item) {
        return item->assessment.level == Level::needsYou;
    });
    if (distinct.empty()) return Known::fill(known.answer("addOnsNoApps"), {{"needs", needsText(count)}});
    if (appsNeedYou)
        return Known::fill(known.answer("some"),
                           {{"keep", std::to_string(InventoryResult::keepWorking(distinct))},
                            {"total", total},
                            {"needs", needsText(count)}});
    return Known::fill(known.answer("appsFineAddOns"), {{"total", total}, {"needs", needsText(count)}});
}

}  // namespace Inventory

}  // namespace ostrelle
