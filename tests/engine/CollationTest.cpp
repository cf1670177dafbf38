#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Collation.h"

namespace ostrelle {
namespace {

int sign(int n) {
    return (n > 0) - (n < 0);
}

TEST(Collation, NameOrderTable) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of compare(a, b)
    };
    const Case cases[] = {
        {"apple", "Banana", -1},  // case does not decide before the letters do
        {"APPLE", "banana", -1},
        {"File 9", "File 10", -1},  // digits by value
        {"File 10", "File 9 Pro", 1},
        {"v1.2", "v1.10", -1},
        {"2", "10", -1},
        {"Resume", "R\u00e9sum\u00e9", -1},  // an accent counts after the letters
        {"R\u00e9sum\u00e9", "Rf", -1},
        {"\uff26ile", "File", 1},  // a full-width letter is ordered like its narrow one, then apart
        {"a", "A", -1},            // equal but for case: ordered, never equal
        {"", "a", -1},
        {"Foo", "Foo", 0},
        {"\xFF", "\xFE", 1},  // invalid UTF-8 compares, by its bytes in the end
        {"a\xFF", "a\xFF", 0},
        {"caf\xC3", "caf\xC3\xA9", 1},  // a cut sequence is U+FFFD, after the letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b)), c.expected) << c.a << " | " << c.b;
        EXPECT_EQ(sign(localizedStandardCompare(c.b, c.a)), -c.expected) << c.b << " | " << c.a;
    }
}

const std::vector<std::string> kSorted = {
    "2 Player.app",  "10 Player.app", "apple.app",   "Apple.app",   "Banana.app",
    "Caf\u00e9.app", "File 9.app",    "File 10.app", "file 11.app", "Zed.app",
};

TEST(Collation, SortsAsTheFileBrowserDoes) {
    std::vector<std::string> names(kSorted.rbegin(), kSorted.rend());
    std::stable_sort(names.begin(), names.end(), localizedStandardLess);
    EXPECT_EQ(names, kSorted);
}

TEST(Collation, StableSortKeepsIdenticalNamesInTheirOrder) {
    // Only identical names are equal, so only they keep the order they came in.
    const std::vector<std::pair<std::string, int>> listed = {{"Foo.app", 0}, {"foo.app", 1}, {"Bar.app", 2},
                                                             {"Foo.app", 3}, {"Bar.app", 4}, {"foo.app", 5}};
    auto sorted = listed;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& x, const auto& y) { return localizedStandardLess(x.first, y.first); });
    const std::vector<std::pair<std::string, int>> expected = {
        {"Bar.app", 2}, {"Bar.app", 4}, {"foo.app", 1}, {"foo.app", 5}, {"Foo.app", 0}, {"Foo.app", 3}};
    EXPECT_EQ(sorted, expected);
}

TEST(Collation, SafeFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, t] {
            for (int round = 0; round < 200; ++round) {
                std::vector<std::string> names(kSorted.rbegin(), kSorted.rend());
                std::stable_sort(names.begin(), names.end(), localizedStandardLess);
                if (names != kSorted) ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

}  // namespace
}  // namespace ostrelle
