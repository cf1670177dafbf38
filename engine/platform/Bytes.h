// A bounds-checked view of bytes read from a file: the one place where the readers of program-file headers
// and signature blobs touch raw offsets. Every read checks that it lies inside the view and says so by
// returning no value; byte order is chosen per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrelle {

// Whether [offset, offset + count) lies inside `size` bytes, without overflow.
constexpr bool fitsWithin(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    return offset <= size && count <= size - offset;
}

class Bytes {
  public:
    Bytes() = default;
    explicit Bytes(std::string_view data) : data_(data) {}

    std::size_t size() const { return data_.size(); }
    std::string_view data() const { return data_; }

    // Whether `count` bytes starting at `offset` lie inside the view, without overflow.
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return fitsWithin(offset, count, data_.size());
    }

    std::optional<std::uint32_t> be32(std::uint64_t offset) const {
        return number<std::uint32_t>(offset, true);
    }
    std::optional<std::uint32_t> le32(std::uint64_t offset) const {
        return number<std::uint32_t>(offset, false);
    }
    std::optional<std::uint64_t> be64(std::uint64_t offset) const {
        return number<std::uint64_t>(offset, true);
    }
    std::optional<std::uint64_t> le64(std::uint64_t offset) const {
        return number<std::uint64_t>(offset, false);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset, bool bigEndian) const {
        return number<std::uint32_t>(offset, bigEndian);
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset, bool bigEndian) const {
        return number<std::uint64_t>(offset, bigEndian);
    }

    // The bytes from `offset` on, `count` long; no value when they do not all lie inside the view.
    std::optional<Bytes> slice(std::uint64_t offset, std::uint64_t count) const {
        if (!has(offset, count)) return std::nullopt;
        return Bytes(data_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }

  private:
    template <class T>
    std::optional<T> number(std::uint64_t offset, bool bigEndian) const {
        constexpr int N = sizeof(T);
        if (!has(offset, N)) return std::nullopt;
        T value = 0;
        for (int i = 0; i < N; ++i) {
            auto byte = static_cast<unsigned char>(
                data_[static_cast<std::size_t>(offset) + (bigEndian ? i : N - 1 - i)]);
            value = static_cast<T>((value << 8) | byte);
        }
        return value;
    }

    std::string_view data_;
};

}  // namespace ostrelle
