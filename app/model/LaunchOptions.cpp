#include "app/model/LaunchOptions.h"

#include <array>

namespace ostrelle {
namespace {

// Qt's own command-line options, which QApplication takes out of the arguments (the session manager restarts
// the program with "-session ID"). Qt writes them with one dash and also accepts two. These take the next
// argument, or a value after "=", as their value:
constexpr std::array<const char*, 15> kQtOptionsWithValue = {"platform",
                                                             "platformpluginpath",
                                                             "platformtheme",
                                                             "plugin",
                                                             "qwindowgeometry",
                                                             "geometry",
                                                             "qwindowtitle",
                                                             "title",
                                                             "qwindowicon",
                                                             "icon",
                                                             "session",
                                                             "display",
                                                             "name",
                                                             "style",
                                                             "stylesheet"};
// and these take none:
constexpr std::array<const char*, 6> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                 "dograb",  "sync",        "testability"};

// How many arguments one of Qt's options starting at `argument` spans: 0 when it is none of Qt's.
int qtOptionLength(const QString& argument) {
    if (!argument.startsWith(u'-')) return 0;
    const QStringView name = QStringView(argument).sliced(argument.startsWith(u"--") ? 2 : 1);
    for (const char* flag : kQtFlags)
        if (name == QLatin1StringView(flag)) return 1;
    for (const char* option : kQtOptionsWithValue) {
        const QLatin1StringView word(option);
        if (name == word) return 2;
        if (name.startsWith(word) && name.size() > word.size() && name[word.size()] == u'=') return 1;
    }
    return 0;
}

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
    // The first argument is the program's own path.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (const int length = qtOptionLength(argument)) {
            i += length - 1;
            continue;
        }
        auto parsed = split(argument);
        if (!parsed) continue;
        const QString& word = parsed->word;
        if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--demo") {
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
        } else if (!unknown) {
            unknown = argument;
        }
    }
}

QString LaunchOptions::usage() {
    QStringList sections;
    for (std::string_view raw : kPaneNames) sections << QString::fromLatin1(raw.data(), raw.size());
    return QStringLiteral(
               "usage: ostrelle [OPTION...]\n"
               "  --demo              show the built-in demo instead of reading the Mac\n"
               "  --shot, --snapshot  the demo for screenshots: the window neither restores nor saves its "
               "frame\n"
               "  --film              the demo in a larger window, for filming\n"
               "  --welcome           show the welcome even when it was seen before\n"
               "  --day, --night      the light or the dark appearance for this run\n"
               "  --select=SECTION    the section shown at start, one of: %1\n"
               "  --item=NAME         the demo entry shown at start\n"
               "  --report            open the report at start\n"
               "  --studio            open the studio window at start\n"
               "  --print-read        read the Mac, print a summary and quit\n"
               "  --print-list        check the knowledge list, print one line and quit\n"
               "  --help              show this and quit\n")
        .arg(sections.join(", "));
}

}  // namespace ostrelle
