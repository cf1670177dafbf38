// Feeds arbitrary bytes to the code-signature reader as a whole program file: each input is written to a file
// in a private temporary folder and read through the same rooted file system the program uses.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/platform/CodeSignature.h"

namespace {

struct Scratch {
    std::string root;
    std::unique_ptr<ostrelle::RootedFileSystem> fs;

    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrelle-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        fs = std::make_unique<ostrelle::RootedFileSystem>(root);
    }
    ~Scratch() {
        fs.reset();
        ::unlink((root + "/input").c_str());
        ::rmdir(root.c_str());
    }
};

void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) std::abort();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    writeInput(scratch.root + "/input", data, size);
    const auto info = ostrelle::CodeSignature::read("/input", *scratch.fs);
    if (info) (void)(*info == ostrelle::SigningInfo{});
    // The app reader hands over the head it has already read: the answer is the same.
    if (auto file = scratch.fs->open("/input")) {
        const auto head = file->read(0, 4096);
        if (head && ostrelle::CodeSignature::read(*file, *head) != info) std::abort();
    }
    return 0;
}
