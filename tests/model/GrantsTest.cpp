#include <gtest/gtest.h>

#include <sys/mount.h>
#include <QTemporaryDir>
#include <filesystem>

#include "app/model/Grants.h"
#include "support/PrivateMount.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

class GrantsTest : public ::testing::Test {
  protected:
    // The panel answers with `answer` and remembers what it was asked.
    FolderPicker picker() {
        return [this](const FolderPanel& panel) {
            panels.push_back(panel);
            return answer;
        };
    }
    QTemporaryDir folder;
    Settings settings{folder.path() + "/settings.json"};
    test::TempTree tree;
    std::optional<std::vector<std::string>> answer;
    std::vector<FolderPanel> panels;
};

TEST_F(GrantsTest, AddedFoldersAreStoredInOrderAndOpenedWhenThere) {
    tree.folder("/Volumes/Backup/Applications");
    tree.folder("/Users/me/Apps");
    Grants grants(settings, tree.fs(), picker());
    answer = std::nullopt;
    EXPECT_FALSE(grants.add(std::string("/Users/me")));
    EXPECT_FALSE(settings.dataList(SettingsKey::grants));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].startIn, "/Users/me/Applications");
    EXPECT_EQ(panels[0].prompt, "Add");
    EXPECT_TRUE(panels[0].several);

    answer = std::vector<std::string>{"/Volumes/Backup/Applications", "/Users/me/Apps", "/Volumes/Gone",
                                      "/Users/me/Apps"};
    EXPECT_TRUE(grants.add(std::string("/Users/me")));
    EXPECT_EQ(settings.dataList(SettingsKey::grants)->size(), 4);
    EXPECT_EQ(grants.folders(),
              (std::vector<std::string>{"/Volumes/Backup/Applications", "/Users/me/Apps", "/Users/me/Apps"}));

    // A disk that comes back is opened by the next call; the folders opened before stay.
    tree.folder("/Volumes/Gone");
    EXPECT_EQ(grants.folders().size(), 4u);
}

TEST_F(GrantsTest, StoredValuesOfAnotherKindCountAsNone) {
    settings.setFlag(SettingsKey::grants, true);
    Grants grants(settings, tree.fs(), picker());
    EXPECT_TRUE(grants.folders().empty());
    settings.setDataList(SettingsKey::grants, {QByteArray("relative/path"), QByteArray("")});
    EXPECT_TRUE(grants.folders().empty());
}

TEST_F(GrantsTest, TheApplicationsGrantIsAskedForOnceAndOnlyForTheApplicationsFolder) {
    tree.folder("/Applications/Utilities");
    Grants grants(settings, tree.fs(), picker());
    answer = std::vector<std::string>{"/Applications/Utilities"};
    EXPECT_FALSE(grants.applicationsAccess());
    EXPECT_FALSE(settings.data(SettingsKey::applicationsGrant));
    answer = std::nullopt;
    EXPECT_FALSE(grants.applicationsAccess());
    answer = std::vector<std::string>{"/Applications"};
    EXPECT_TRUE(grants.applicationsAccess());
    EXPECT_EQ(panels.back().prompt, "Allow");
    EXPECT_EQ(panels.back().startIn, "/Applications");
    EXPECT_FALSE(panels.back().several);
    const auto asked = panels.size();
    EXPECT_TRUE(grants.applicationsAccess());

    // After a restart the stored grant opens without a panel.
    Grants later(settings, tree.fs(), picker());
    EXPECT_TRUE(later.applicationsAccess());
    EXPECT_EQ(panels.size(), asked);
}

// A granted disk is read only while it is mounted: the empty folder it leaves behind is no read of it (its
// apps are then neither gone nor new when it comes back). A granted folder of the parent's disk stays.
TEST_F(GrantsTest, ADiskIsThereOnlyWhileItIsMountedOnItsFolder) {
    tree.folder("/Users/me/Apps");
    const std::string disk = tree.host("/Volumes/Disk").string();
    std::filesystem::create_directories(disk);
    std::string why;
    const auto told = test::inOwnMounts(
        [&]() -> std::string {
            if (!test::mountTmpfs(disk)) return "no tmpfs";
            std::filesystem::create_directories(disk + "/Applications");
            Grants grants(settings, tree.fs(), picker());
            answer = std::vector<std::string>{"/Volumes/Disk", "/Users/me/Apps"};
            if (!grants.add(std::string("/Users/me"))) return "not added";
            auto seen = [&] {
                std::string out;
                for (const auto& f : Grants(settings, tree.fs(), picker()).folders()) out += " " + f;
                return out.empty() ? std::string(" none") : out;
            };
            std::string out = "mounted:" + seen();
            if (::umount2(disk.c_str(), 0) != 0) return out + " busy";
            out += " | left:" + seen();
            if (!test::mountTmpfs(disk)) return out + " no second tmpfs";
            out += " | back:" + seen();
            return out;
        },
        why);
    if (!told) GTEST_SKIP() << why;
    EXPECT_EQ(
        *told,
        "mounted: /Volumes/Disk /Users/me/Apps | left: /Users/me/Apps | back: /Volumes/Disk /Users/me/Apps");
}

}  // namespace
}  // namespace ostrelle
