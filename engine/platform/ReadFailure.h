// Why a reader of a file gives no value, for the callers and messages that tell the cases apart; the
// readers that answer with a plain optional give the same reading without it.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace ostrelle {

enum class ReadFailure {
    couldNotRead,  // the file could not be opened or read
    notAProgram,   // it is not the kind of file asked for
    cutShort,      // what its headers describe runs past its end
    damaged,       // it is of the kind, but what it holds does not hang together
};

// "could not read", "not a program", "cut short", "damaged".
constexpr std::string_view describe(ReadFailure failure) {
    switch (failure) {
        case ReadFailure::couldNotRead:
            return "could not read";
        case ReadFailure::notAProgram:
            return "not a program";
        case ReadFailure::cutShort:
            return "cut short";
        case ReadFailure::damaged:
            break;
    }
    return "damaged";
}

// A reading, or why there is none: exactly one of the two is set.
template <class T>
struct Read {
    std::optional<T> value;
    std::optional<ReadFailure> failure;

    static Read of(T reading) { return {std::move(reading), std::nullopt}; }
    static Read failed(ReadFailure why) { return {std::nullopt, why}; }
};

}  // namespace ostrelle
