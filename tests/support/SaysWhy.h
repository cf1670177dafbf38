// A table of files that a reader's `examine` tells apart: each case's file is written into the tree, and its
// examine must give the case's failure, a value exactly when there is none, and the value the plain read
// gives.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "engine/platform/ReadFailure.h"
#include "support/TempTree.h"

namespace ostrelle::test {

struct SaysWhyCase {
    const char* what;
    std::optional<std::string> bytes;  // none for a path the test made beforehand
    const char* path;
    std::optional<ReadFailure> failure;  // none: a reading
};

// `examine` and `read` are called with a case's path: the reader's examine and plain read over `tree`.
template <class Examine, class PlainRead>
void expectEachSaysWhy(const TempTree& tree, std::span<const SaysWhyCase> cases, unsigned mode,
                       Examine examine, PlainRead read) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes) tree.file(c.path, *c.bytes, mode);
        const auto got = examine(c.path);
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_EQ(got.value.has_value(), !c.failure);
        EXPECT_EQ(got.value, read(c.path));
    }
}

}  // namespace ostrelle::test
