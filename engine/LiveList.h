// The downloadable knowledge list: its gate, its store and its update.
//
// A list fetched from the web replaces the shipped list's sources, Apple's line, SDK years, makers and apps.
// It is used only when its detached Ed25519 signature verifies against the key built into the program, its
// schema is the one this program reads, the program is at least its "minApp", its serial is higher than the
// one in use and its content passes the acceptance rules (`ListVerifier`). An accepted list and its signature
// are kept byte for byte in the program's own folder (`ListStore`) and checked again at every start.
// `ListUpdate` decides which list is in use at start and runs one list check over a `PoliteFetcher`.
//
// Threads: every call may run on any thread; `ListUpdate::check` waits for the network and must not run on
// the thread that draws the windows. Checks of one store, in one program or in several, run one at a time:
// each holds the store's lock file from its first read of the stored files to its last write.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "engine/Fetching.h"
#include "engine/Known.h"

namespace ostrelle {

// The part of the knowledge list that a download may replace. Every key is required.
struct LiveKnown {
    std::vector<Known::Source> sources;
    std::string appleLine;
    std::map<std::string, std::int64_t, std::less<>> sdkYears;
    std::vector<Known::Vendor> vendors;
    std::vector<Known::App> apps;
    std::int64_t schema = 0;
    std::int64_t serial = 0;  // a higher serial is a newer list
    std::string minApp;       // the lowest application version that may use the list, dotted numbers
    std::string published;    // internet date-time, for example 2026-11-01T10:00:00Z

    // The sources every list must quote, shown as Apple's own words, in this order.
    static constexpr std::array<std::string_view, 2> quotedSources = {"apple-support-102527",
                                                                      "apple-dev-rosetta"};

    // The acceptance rules: a non-blank Apple line; both quoted sources with a quote and an https address;
    // every maker with an identifier and https page and source; every app with a bundle identifier, an https
    // source and, when it has one, an https page.
    bool isUsable() const;

    bool operator==(const LiveKnown&) const = default;
};

void from_json(const Json& j, LiveKnown& live);

// Why a downloaded list is refused.
struct ListRejection {
    enum class Reason { schema, needsApp, notNewer, signature, unreadable };
    Reason reason = Reason::unreadable;
    std::optional<std::int64_t> foundSchema;  // schema: the value found, none when absent
    std::string minApp;                       // needsApp: the list's "minApp", empty when it has none
    std::int64_t serial = 0;                  // notNewer: the list's serial, 0 when it has none

    static ListRejection schema(std::optional<std::int64_t> found) { return {Reason::schema, found, {}, 0}; }
    static ListRejection needsApp(std::string minApp) { return {Reason::needsApp, {}, std::move(minApp), 0}; }
    static ListRejection notNewer(std::int64_t serial) { return {Reason::notNewer, {}, {}, serial}; }
    static ListRejection signature() { return {Reason::signature, {}, {}, 0}; }
    static ListRejection unreadable() { return {Reason::unreadable, {}, {}, 0}; }

    bool operator==(const ListRejection&) const = default;
};

inline constexpr std::array<std::string_view, 5> kListRejectionReasonNames = {
    "schema", "needsApp", "notNewer", "signature", "unreadable"};
constexpr std::span<const std::string_view> rawNames(ListRejection::Reason) {
    return kListRejectionReasonNames;
}

class ListVerifier {
  public:
    // A raw Ed25519 public key.
    using PublicKey = std::array<std::uint8_t, 32>;

    // The only list schema this program reads.
    static constexpr std::int64_t schema = 1;

    // The public key of the list's signer, 44 characters of base64; a setting of the build.
    static const std::string_view productionKey;

    // Whether a key is one of the points of small order (the 7 values of y, each with either sign bit),
    // with which a forged signature can verify.
    static bool hasSmallOrder(const PublicKey& key);

    // With the given key, else the one `productionKey` decodes to.
    explicit ListVerifier(std::optional<PublicKey> key = std::nullopt) : ListVerifier(key, productionKey) {}
    // With the given key, else the one `builtIn` decodes to; no key at all when it decodes to none.
    ListVerifier(std::optional<PublicKey> key, std::string_view builtIn);

    const std::optional<PublicKey>& key() const { return key_; }

    // The 32 bytes of strict base64 text (surrounding whitespace allowed); nothing for any other text and
    // for a point of small order.
    static std::optional<PublicKey> decodeKey(std::string_view base64);

    // The list when every check passes, else the first check that fails: the signature over the bytes exactly
    // as received (never with a key of small order), the header's types, its schema, its "minApp" against
    // `appVersion`, its serial against `newerThan` (the serial of the list in use), then the whole list and
    // its acceptance rules.
    std::variant<LiveKnown, ListRejection> verify(std::string_view json, std::string_view signature,
                                                  std::int64_t newerThan, std::string_view appVersion) const;

    // Whether a dotted version is at least the minimum. Pieces are decimal integers, a missing piece counts
    // as 0 (1.2 is at least 1.2.0 and the reverse); a text with any other piece, an empty one included, is
    // never at least anything.
    static bool version(std::string_view version, std::string_view isAtLeast);

    bool operator==(const ListVerifier&) const = default;

  private:
    std::optional<PublicKey> key_;
};

// The program's own folder, holding the accepted list, its signature and the downloader's states. Each file
// is replaced atomically: written in full to a temporary file beside it, flushed to the disk, then renamed.
class ListStore {
  public:
    static constexpr std::string_view listFile = "known.json";      // the list, byte for byte as received
    static constexpr std::string_view signatureFile = "known.sig";  // its signature file, byte for byte
    static constexpr std::string_view statesFile = "fetch.json";    // address to `SourceState`
    static constexpr std::string_view lockFile = "known.lock";      // held by whoever checks and stores

    explicit ListStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // How long `lock` waits for another holder, in seconds: longer than one check's two requests take.
    double lockWait = 150;
    // A test's hook: called by `save` between putting the signature in place and writing the list.
    std::function<void()> afterSignature;
    // A test's hook: called by `lock` each time it finds the lock held by another holder.
    std::function<void()> whileHeldElsewhere;

    // A hold on the lock file; the lock is released when the hold goes. An unheld hold stands for a folder
    // where no lock file can be kept (nothing can then be stored there either).
    class Hold {
      public:
        explicit Hold(int fd = -1) : fd_(fd) {}
        ~Hold();
        Hold(Hold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        Hold& operator=(Hold&&) = delete;
        bool held() const { return fd_ >= 0; }

      private:
        int fd_;
    };

    // Asked while `lock` waits: true ends the wait at once (the program is quitting).
    std::function<bool()> giveUp;

    // Makes the folder when missing and takes its lock file's exclusive lock, across programs, waiting up to
    // `lockWait` seconds; the holder writes its process number into the file. Nothing, with the cause in
    // `why`, when another holder keeps it longer, when the holder is a stopped process (told within seconds),
    // when `giveUp` says so, or when a folder stands at the lock's path. A link, FIFO, socket or device at
    // the path is replaced by a regular file, never used.
    std::optional<Hold> lock(std::string* why = nullptr) const;

    // "$XDG_DATA_HOME/Ostrelle", by default "~/.local/share/Ostrelle".
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    // Makes the folder when missing, then writes the signature and, only when that worked, the list. The
    // first failure is the answer; no error when both are written.
    std::error_code save(std::string_view json, std::string_view signature) const;

    // The stored list when it still verifies and is newer than the shipped list.
    std::optional<LiveKnown> load(const ListVerifier& verifier, std::string_view appVersion) const;

    // The stored states; an empty map when the file is missing or any of it does not decode.
    PoliteFetcher::States loadStates() const;
    // Stores the states; a failure is ignored.
    void saveStates(const PoliteFetcher::States& states) const;

    bool operator==(const ListStore& other) const { return directory_ == other.directory_; }

  private:
    std::filesystem::path directory_;
};

// What one list check came to, in the words the user reads.
struct ListCheck {
    enum class Result {
        notDue,       // no request was made
        unchanged,    // the list has not changed, or it is the list in use again
        failed,       // the download failed; `words` says how
        took,         // a newer list is in use
        refused,      // a new list was downloaded and refused; `rejection` says why
        noSignature,  // a new list was downloaded but its signature could not be
        notStored,    // a newer list could not be stored; `words` says why
        busy,         // the store's lock could not be taken; nothing was done; `words` says why
    };
    Result result = Result::notDue;
    std::optional<Known> list;  // the shipped list merged with the newer one, when there is one to use
    std::optional<ListRejection> rejection;
    std::string words;

    // The line's opening: "No newer list", "Took a newer list", "Found a new list but refused it (not
    // signed by the project's key)", "Found a newer list but could not store it (...)", ...
    std::string told() const;
    // Whether the download found a list and it is not in use: refused, without its signature, or not
    // stored.
    bool isRefusal() const;
    // The few words for why a list was refused.
    static std::string why(const ListRejection& rejection);
};

class ListUpdate {
  public:
    // The list's address and its signature's; a setting of the build. The states are kept under `jsonURL`.
    static const std::string_view jsonURL;
    static const std::string_view signatureURL;
    // One day between checks while all is well.
    static constexpr double checkEvery = 86400;

    ListUpdate(std::string appVersion, ListVerifier verifier, ListStore store)
        : appVersion(std::move(appVersion)), verifier(std::move(verifier)), store(std::move(store)) {}

    std::string appVersion;
    ListVerifier verifier;
    ListStore store;

    // The list to use at start: the shipped list merged with the stored one when that still verifies, else
    // the shipped list.
    Known current() const;

    // A fetcher over the client that starts with the stored states.
    std::unique_ptr<PoliteFetcher> fetcher(std::shared_ptr<HTTPClient> client) const;

    // One list check: when due (or forced, even during a pause after failures), download the list and, when
    // it changed, its signature; verify both against the list in use and store them. The answer is the
    // shipped list merged with the newer list, or nothing. The fetcher's states are stored whatever happens,
    // unless another program kept the store's lock.
    std::optional<Known> check(const Known& inUse, PoliteFetcher& fetcher, Date now, bool force) const;

    // The same check, with what came of it. Under the store's lock it first takes what another program may
    // have stored meanwhile: states of later attempts, and a stored list newer than the one in use. A stored
    // pair that does not belong together (torn) makes its download whole and, once, the check due at once
    // (not during a failure's pause), so that the check stores a matching pair again.
    ListCheck run(const Known& inUse, PoliteFetcher& fetcher, Date now, bool force) const;

  private:
    ListCheck fetchNewer(const Known& inUse, PoliteFetcher& fetcher, Date now, bool force) const;
};

}  // namespace ostrelle
