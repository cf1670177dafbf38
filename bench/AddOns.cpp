#include "bench/AddOns.h"

#include <array>
#include <string_view>

#include "bench/TreeMaker.h"

namespace ostrelle::bench {

namespace {

constexpr std::int64_t kBuilt = 1640995200;  // 2022-01-01

// Folder names as driver installers leave them; the reader merges those of one maker.
constexpr std::array<std::string_view, 10> kPrinterFolders = {"Acme Inkjet Printer",
                                                              "Acme InkjetScanner",
                                                              "ZetaPhoto",
                                                              "Zeta_Photo_Plus",
                                                              "NorthwindLaserDriver",
                                                              "Kestrel2100",
                                                              "acme Extras",
                                                              "GraniteLabel",
                                                              "Tidewater Wide Format",
                                                              "VireoPOS"};

constexpr std::array<std::string_view, 16> kPlugInNames = {
    "Reverb", "Compressor", "Delay",   "Chorus",  "Limiter", "EQ Eight",  "Tape Echo", "Phaser",
    "Synth",  "Sampler",    "Vocoder", "Flanger", "Gate",    "Saturator", "Tuner",     "Granular"};

class AddOnWriter {
  public:
    AddOnWriter(BundleWriter& w, std::uint64_t seed, const AddOnPlan& plan) : w_(w), r_(seed), plan_(plan) {}

    void write();

  private:
    const Maker& maker(std::size_t i) const { return *plan_.makers[i % (plan_.makers.size() - 1)]; }
    BundleContext context(const Maker& m, const std::string& name);
    std::string plugInName(std::size_t i) const {
        return std::string(kPlugInNames[i % kPlugInNames.size()]) +
               (i >= kPlugInNames.size() ? " " + std::to_string(i / kPlugInNames.size() + 1) : "");
    }

    void printers();
    // `count` bundles "<name>.<extension>" of one kind in `folder`.
    void bundles(const std::string& folder, const std::string& extension, const std::string& packageType,
                 MachKind kind, int count, int firstName);
    void audio();
    void helpers();
    void launchItems();
    void launchList(const std::string& path, const std::string& label,
                    const std::vector<std::string>& arguments, bool binary);

    BundleWriter& w_;
    Random r_;
    const AddOnPlan& plan_;
    std::vector<std::string> helperPaths_;
    std::string printerMonitor_, driverHelper_, supportDaemon_, supportAgent_, script_;
};

BundleContext AddOnWriter::context(const Maker& m, const std::string& name) {
    const double b = static_cast<double>(r_.next() >> 11) * 0x1.0p-53;
    const Build build = b < 0.55 ? Build::universal : b < 0.9 ? Build::intel : Build::arm;
    std::string id = m.prefix + ".";
    for (char ch : name) id += ch == ' ' ? '-' : ch;
    return BundleContext{id, build, kBuilt + r_.range(0, 3 * 365 * 86400), r_.chance(0.3), 0};
}

void AddOnWriter::printers() {
    const std::size_t count =
        std::min(kPrinterFolders.size(), static_cast<std::size_t>(3 + plan_.scale / 60));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string folder = "/Library/Printers/" + std::string(kPrinterFolders[i]);
        const BundleContext c = context(maker(i), std::string(kPrinterFolders[i]));
        w_.resources(folder + "/Resources/Profiles", static_cast<int>(r_.range(20, 80)), r_);
        for (int k = static_cast<int>(r_.range(2, 6)); k > 0; --k)
            w_.out().file(folder + "/Resources/Printer" + std::to_string(k) + ".icns",
                          w_.noise(r_, r_.logRange(8000, 40000)));
        if (i == 7) continue;  // a folder of profiles only: not a driver
        w_.program(folder + "/Filters/rastertodriver" + std::to_string(i), c, r_, MachKind::execute,
                   kToolSize, c.build);
        w_.nestedBundle(folder + "/PDEs", "PrinterOptions" + std::to_string(i), "plugin", "BNDL",
                        MachKind::bundle, c, r_, 3, c.build);
        w_.nestedBundle(folder + "/Utilities", "Printer Utility " + std::to_string(i), "app", "APPL",
                        MachKind::execute, c, r_, 5, c.build);
        if (i == 1) {
            printerMonitor_ = folder + "/bin/monitord";
            w_.program(printerMonitor_, c, r_, MachKind::execute, kToolSize, c.build);
        }
    }
    for (int k = 20 + plan_.scale / 4; k > 0; --k)
        w_.out().file("/Library/Printers/PPDs/Contents/Resources/Model " + std::to_string(k) + ".gz",
                      w_.noise(r_, r_.logRange(2000, 20000)));
}

void AddOnWriter::bundles(const std::string& folder, const std::string& extension,
                          const std::string& packageType, MachKind kind, int count, int firstName) {
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(firstName + i);
        const std::string name = plugInName(index);
        const BundleContext c = context(maker(index), name);
        w_.nestedBundle(folder, name, extension, packageType, kind, c, r_, static_cast<int>(r_.range(2, 20)),
                        c.build);
    }
}

void AddOnWriter::audio() {
    const std::string plugIns = "/Library/Audio/Plug-Ins";
    bundles(plugIns + "/Components", "component", "aufx", MachKind::bundle, 4 + plan_.scale / 10, 0);
    bundles(plugIns + "/VST", "vst", "BNDL", MachKind::bundle, 2 + plan_.scale / 30, 3);
    bundles(plugIns + "/VST3", "vst3", "BNDL", MachKind::bundle, 3 + plan_.scale / 16, 5);
    {
        // Plain program files lying directly in the VST folder, as old plug-ins were shipped.
        const BundleContext c = context(maker(2), "legacy");
        w_.program(plugIns + "/VST/legacy-delay.vst", c, r_, MachKind::bundle, kToolSize, Build::intel);
        w_.out().file(plugIns + "/VST/.DS_Store", w_.noise(r_, 6148));
    }
    {
        // A plug-in carrying its library for each processor in its own folder.
        const std::string contents = plugIns + "/VST3/Dual Engine.vst3/Contents";
        const BundleContext c = context(maker(4), "Dual Engine");
        w_.plist(contents + "/Info.plist",
                 w_.bundleInfo("Dual Engine", c.identifier, "Dual Engine", "BNDL", r_), false);
        w_.program(contents + "/Resources/x86_64/libengine.dylib", c, r_, MachKind::dylib, kToolSize,
                   Build::intel);
        w_.program(contents + "/Resources/arm64/libengine.dylib", c, r_, MachKind::dylib, kToolSize,
                   Build::arm);
        w_.program(contents + "/MacOS/Dual Engine", c, r_, MachKind::bundle, kToolSize, Build::universal);
    }
    for (int i = 0; i < 2; ++i) {
        const std::string name = "Loopback Driver " + std::to_string(i + 1);
        const BundleContext c = context(maker(5 + i), name);
        w_.nestedBundle(plugIns + "/HAL", name, "driver", "BNDL", MachKind::bundle, c, r_, 3, c.build);
        if (i == 0) {
            driverHelper_ = plugIns + "/HAL/" + name + ".driver/Contents/Resources/driverhelper";
            w_.program(driverHelper_, c, r_, MachKind::execute, kToolSize, c.build);
        }
    }

    bundles("/Library/Image Capture/Devices", "app", "APPL", MachKind::execute, 2, 7);
    bundles("/Library/Extensions", "kext", "KEXT", MachKind::kext, 2 + plan_.scale / 50, 9);
    {
        const BundleContext c = context(maker(3), "Bus Family");
        w_.nestedBundle("/Library/Extensions/Bus Family.kext/Contents/PlugIns", "Bus Port", "kext", "KEXT",
                        MachKind::kext, c, r_, 0, c.build);
        w_.nestedBundle("/Library/Extensions", "Bus Family", "kext", "KEXT", MachKind::kext, c, r_, 1,
                        c.build);
    }
    bundles("/Library/PreferencePanes", "prefPane", "BNDL", MachKind::bundle, 2 + plan_.scale / 100, 11);
    bundles("/Library/Screen Savers", "saver", "BNDL", MachKind::bundle, 2, 13);
    bundles("/Library/Input Methods", "app", "APPL", MachKind::execute, 1 + plan_.scale / 200, 14);

    const std::string home(kTreeHome);
    bundles(home + "/Library/Audio/Plug-Ins/Components", "component", "aufx", MachKind::bundle, 2, 20);
    bundles(home + "/Library/Audio/Plug-Ins/VST3", "vst3", "BNDL", MachKind::bundle, 1, 23);
}

void AddOnWriter::helpers() {
    const std::string folder = "/Library/PrivilegedHelperTools";
    for (int i = 0; i < 2 + plan_.scale / 50; ++i) {
        const Maker& m = maker(static_cast<std::size_t>(i));
        const std::string path = folder + "/" + m.prefix + ".helper" + std::to_string(i);
        const BundleContext c = context(m, "helper");
        w_.program(path, c, r_, MachKind::execute, kToolSize, c.build);
        helperPaths_.push_back(path);
    }
    const BundleContext c = context(maker(7), "hidden");
    w_.program(folder + "/.com.vireo.hidden-helper", c, r_, MachKind::execute, kToolSize, c.build);
    w_.out().file(folder + "/com.vireo.cleanup.sh", "#!/bin/sh\nrm -rf /tmp/vireo-cache\n", 0755);

    // Programs in Application Support that launch items start, and the script one of them runs.
    const std::string support = "/Library/Application Support";
    const BundleContext s = context(maker(8), "support");
    supportDaemon_ = support + "/Tidewater/updaterd";
    supportAgent_ = support + "/Tidewater/Agent Tool";
    w_.program(supportDaemon_, s, r_, MachKind::execute, kToolSize, Build::intel);
    w_.program(supportAgent_, s, r_, MachKind::execute, kToolSize, s.build);
    w_.resources(support + "/Tidewater/Data", static_cast<int>(r_.range(20, 100)), r_);
    script_ = support + "/Tidewater/launch.sh";
    w_.out().file(script_,
                  "#!/bin/sh\n"
                  "# /opt/old/tool is gone since version 3\n"
                  "cd \"$(dirname \"$0\")\"\n"
                  "\"" +
                      supportAgent_ +
                      "\" --daemon --log /tmp/agent.log\n"
                      "/usr/bin/logger started\n",
                  0755);
    w_.resources(support + "/Granite/Templates", static_cast<int>(r_.range(20, 100)), r_);
}

void AddOnWriter::launchList(const std::string& path, const std::string& label,
                             const std::vector<std::string>& arguments, bool binary) {
    Plist p = Plist::dictionary();
    if (!label.empty()) p.set("Label", Plist::text(label));
    Plist args = Plist::array();
    for (const auto& a : arguments) args.add(Plist::text(a));
    p.set("ProgramArguments", args);
    p.set("RunAtLoad", Plist::boolean(true));
    p.set("KeepAlive", Plist::dictionary().set("SuccessfulExit", Plist::boolean(false)));
    p.set("StandardErrorPath", Plist::text("/dev/null"));
    w_.plist(path, p, binary);
}

void AddOnWriter::launchItems() {
    const std::string daemons = "/Library/LaunchDaemons", agents = "/Library/LaunchAgents";
    for (std::size_t i = 0; i < helperPaths_.size(); ++i) {
        const std::string label(helperPaths_[i].substr(helperPaths_[i].rfind('/') + 1));
        launchList(daemons + "/" + label + ".plist", label, {helperPaths_[i]}, i % 3 == 2);
    }
    if (!printerMonitor_.empty())
        launchList(daemons + "/com.acme.printer-monitor.plist", "com.acme.printer-monitor",
                   {printerMonitor_, "-f"}, false);
    launchList(daemons + "/com.tidewater.updaterd.plist", "com.tidewater.updaterd", {supportDaemon_}, false);
    launchList(daemons + "/com.granite.unlabelled.plist", "", {helperPaths_.front()}, false);
    {
        Plist p = Plist::dictionary();
        p.set("Label", Plist::text("com.basalt.relative"));
        p.set("Program", Plist::text("basalt-agent"));
        w_.plist(daemons + "/com.basalt.relative.plist", p, false);
    }

    for (std::size_t i = 0; i < plan_.loginItems.size() && i < 12; ++i)
        launchList(agents + "/com.loginitem" + std::to_string(i) + ".plist",
                   "com.loginitem" + std::to_string(i), {plan_.loginItems[i]}, i % 4 == 1);
    launchList(agents + "/com.tidewater.agent.plist", "com.tidewater.agent", {"/bin/sh", script_}, false);
    launchList(agents + "/com.tidewater.script.plist", "com.tidewater.script", {script_}, false);
    launchList(agents + "/com.tidewater.updaterd-user.plist", "com.tidewater.updaterd-user",
               {supportDaemon_, "--user"}, true);
    if (!driverHelper_.empty())
        launchList(agents + "/com.loopback.helper.plist", "com.loopback.helper", {driverHelper_}, false);
    w_.out().file(agents + "/com.broken.plist", "<?xml version=\"1.0\"?><plist><dict><key>Label</key>");
}

void AddOnWriter::write() {
    printers();
    audio();
    helpers();
    launchItems();
}

}  // namespace

void writeAddOns(BundleWriter& w, std::uint64_t seed, const AddOnPlan& plan) {
    AddOnWriter(w, seed, plan).write();
}

}  // namespace ostrelle::bench
