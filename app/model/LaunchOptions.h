// The options read once from the command line at start. Each argument is one option word, some with a value
// after the first "=" ("--select=parts"), or one of Qt's own options, which QApplication takes for itself.
// Any other argument is kept as unknown, for the program to refuse with its usage.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/model/Entry.h"

namespace ostrelle {

// The appearance asked for on the command line: "--night" the dark one, "--day" the light one.
enum class AppearanceName { night, day };

struct LaunchOptions {
    bool demo = false;     // "--demo": the built-in demo inventory instead of reading the Mac
    bool shot = false;     // screenshot mode: the main window neither restores nor saves its frame
    bool welcome = false;  // "--welcome": show the welcome even when it was seen before
    std::optional<AppearanceName> appearance;
    std::optional<Pane> select;      // "--select=<section>": the section shown at start
    std::optional<QString> item;     // "--item=<name>": the demo entry shown at start
    bool printRead = false;          // "--print-read": read the Mac, print a summary, quit
    bool printList = false;          // "--print-list": check the knowledge list, print one line, quit
    bool report = false;             // "--report": open the report at start
    bool film = false;               // "--film": a larger main window
    bool studio = false;             // "--studio": open the studio window at launch
    bool help = false;               // "--help" or "-h": show the usage and quit
    std::optional<QString> unknown;  // the first argument that is neither an option word nor one of Qt's

    LaunchOptions() = default;
    // Every argument of the process, the program's own path first (it matches no word).
    explicit LaunchOptions(const QStringList& arguments);

    bool operator==(const LaunchOptions&) const = default;

    // What `ostrelle --help` prints: every option word, one a line.
    static QString usage();
};

}  // namespace ostrelle
