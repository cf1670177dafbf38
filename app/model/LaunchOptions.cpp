#include "app/model/LaunchOptions.h"

namespace ostrelle {
namespace {

struct Word {
    QString word;
    std::optional<QString> value;
};

// Leading "=" signs are skipped; the word runs to the next "=" and the value is everything after it. An empty
// value is no value; an argument of nothing but "=" signs has no word.
std::optional<Word> split(const QString& argument) {
    qsizetype start = 0;
    while (start < argument.size() && argument[start] == u'=') ++start;
    if (start == argument.size()) return std::nullopt;
    qsizetype equals = argument.indexOf(u'=', start);
    if (equals < 0) return Word{argument.sliced(start), std::nullopt};
    QString value = argument.sliced(equals + 1);
    return Word{argument.sliced(start, equals - start),
                value.isEmpty() ? std::nullopt : std::optional<QString>(value)};
}

}  // namespace

LaunchOptions::LaunchOptions(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        auto parsed = split(argument);
        if (!parsed) continue;
        const QString& word = parsed->word;
        if (word == "--demo") {
            demo = true;
        } else if (word == "--shot" || word == "--snapshot") {
            shot = demo = true;
        } else if (word == "--film") {
            film = shot = demo = true;
        } else if (word == "--welcome") {
            welcome = true;
        } else if (word == "--night") {
            appearance = AppearanceName::night;
        } else if (word == "--day") {
            appearance = AppearanceName::day;
        } else if (word == "--select") {
            select = parsed->value ? paneFromRaw(*parsed->value) : std::nullopt;
        } else if (word == "--item") {
            item = parsed->value;
        } else if (word == "--print-read") {
            printRead = true;
        } else if (word == "--print-list") {
            printList = true;
        } else if (word == "--report") {
            report = true;
        } else if (word == "--studio") {
            studio = true;
        }
    }
}

}  // namespace ostrelle
