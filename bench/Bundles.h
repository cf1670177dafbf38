// The building blocks of generated bundles: property lists, program files, resources and localizations, and
// the nested shapes real apps carry (versioned frameworks, helper apps, XPC services, app extensions,
// plug-ins, the updater framework). Each block writes through a `TreeOutput` and draws what varies from the
// generator it is given, so one seed writes one tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/Plists.h"
#include "bench/Programs.h"
#include "bench/Random.h"
#include "bench/Signing.h"
#include "bench/TreeOutput.h"

namespace ostrelle::bench {

// The processors a program file is built for.
enum class Build { universal, arm, intel, legacy, ppc, apple };
std::vector<Cpu> cpusOf(Build build);

// How a main program is signed.
enum class Signing { developerID, appStore, apple, adHoc, none };

struct Maker {
    std::string name;    // "Acme Software"
    std::string prefix;  // bundle identifier prefix, "com.acme"
    std::string team;    // ten characters
};

// The range of a program file's length per slice. Files are sparse past their headers, so the length costs
// the disk nothing; the ranges keep the tree's total near a few hundred megabytes all the same.
struct CodeSize {
    std::uint64_t low, high;
};
inline constexpr CodeSize kToolSize{12 * 1024, 48 * 1024};     // helpers, plug-ins, extensions, modules
inline constexpr CodeSize kLibrarySize{16 * 1024, 96 * 1024};  // frameworks and libraries
inline constexpr CodeSize kMainSize{32 * 1024, 192 * 1024};    // main programs
inline constexpr CodeSize kLargeSize{192 * 1024, 512 * 1024};  // the main programs of giant bundles

// What every block inside one bundle shares.
struct BundleContext {
    std::string identifier;  // the bundle's identifier; nested bundles add to it
    Build build = Build::universal;
    std::int64_t modified = 0;  // program files' modification time, Unix seconds
    bool binaryPlists = false;
    double intelPartChance = 0;  // chance that a nested program is Intel-only in a bundle that is not
};

struct FrameworkShape {
    std::string name;
    Build build = Build::universal;
    int resources = 10;
    int locales = 0;
    int headers = 0;
    int libraries = 0;  // extra dylibs in Libraries/
    int helperApps = 0;
    int services = 0;
    char current = 'A';
    bool leftover = false;  // an older version beside the current one
};

class BundleWriter {
  public:
    BundleWriter(TreeOutput& out, Signer& signer, std::uint64_t seed);

    TreeOutput& out() { return out_; }

    void plist(const std::string& path, const Plist& value, bool binary);

    // A program file of `build` (the context's own when none).
    void program(const std::string& path, const BundleContext& c, Random& r, MachKind kind, CodeSize size,
                 std::optional<Build> build = std::nullopt);

    // The main program, signed as `signing` says.
    void mainProgram(const std::string& path, const BundleContext& c, Random& r, Signing signing,
                     const Maker& maker, CodeSize size);

    // The build of a nested program: the bundle's own, now and then Intel-only.
    Build partBuild(const BundleContext& c, Random& r) const;

    // `count` resource files of mixed kinds in `folder`, some in subfolders.
    void resources(const std::string& folder, int count, Random& r);
    // `locales` language folders in `folder`, each with `perLocale` files.
    void localizations(const std::string& folder, int locales, int perLocale, Random& r);
    // A text of `size` bytes for a source file, or noise for binary kinds.
    std::string text(Random& r, std::size_t size) const;
    std::string noise(Random& r, std::size_t size) const;
    // The signing tool's resource list of a bundle.
    void codeResources(const std::string& contents, Random& r);

    // Info.plist of a bundle of `packageType` with the usual keys.
    Plist bundleInfo(const std::string& name, const std::string& identifier, const std::string& executable,
                     const std::string& packageType, Random& r) const;

    void framework(const std::string& frameworks, const FrameworkShape& shape, const BundleContext& c,
                   Random& r);
    // A bundle "<folder>/<name>.<extension>" with Contents/Info.plist, MacOS/<name> and a few resources.
    void nestedBundle(const std::string& folder, const std::string& name, const std::string& extension,
                      const std::string& packageType, MachKind kind, const BundleContext& c, Random& r,
                      int resources, std::optional<Build> build = std::nullopt);
    // An app extension with its extension point (none: no NSExtension dictionary).
    void appExtension(const std::string& plugIns, const std::string& name,
                      const std::optional<std::string>& point, const BundleContext& c, Random& r);
    // The updater framework with its tools, helper app and services.
    void updater(const std::string& frameworks, const BundleContext& c, Random& r);

  private:
    TreeOutput& out_;
    Signer& signer_;
    std::string noise_;  // slices of these two fill the files
    std::string text_;
};

}  // namespace ostrelle::bench
