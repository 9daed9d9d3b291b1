#pragma once
// Handing a movie to an external player application.
//
// "sub.cfg" (beside the executable) tells how each player takes a subtitle file: one entry
// per line, "<subtitle argument format>@<player name>[@...]", a field in double quotes
// read as a quoted text. The format holds one "%s" for the subtitle's path. A line
// matches when its player name, upper-cased, occurs in the upper-cased file name of the
// configured player; the first match wins.
//
// When the configured player is an executable file, it is started directly, detached
// and without a shell: the matching format split into arguments (the path put in after
// the split, so a path with blanks stays one argument), then the address. Otherwise an
// URL of the player's scheme carries the address and the subtitle argument
// (percent-encoded) to the system opener. Widget-free; any thread.
#include <QString>
#include <QStringList>

class TExternalPlayer {
public:
    struct TEntry {
        QString Format;
        QString Name;
    };

    // The entries of a table text (lines with fewer than two fields are skipped).
    static QList<TEntry> ParseTable(const QString& text);
    // The format of the first entry matching the player (empty when none matches).
    static QString FormatFor(const QList<TEntry>& table, const QString& playerFileName);
    // format with "%s" replaced by the path (empty for an empty format or no subtitle).
    static QString SubtitleArgument(const QString& format, const QString& subtitleFile);

    // How a player is started.
    struct TLaunch {
        bool Direct = false;  // start Program with Arguments
        QString Program;
        QStringList Arguments;
        QString Url;          // otherwise: hand this to the system opener
        QString SubtitleArgument;
        QString Error;        // the launch cannot be built
    };

    // True when the path names an executable file (not a folder).
    static bool IsExecutable(const QString& path);
    static TLaunch Build(const QString& playerFileName, const QList<TEntry>& table, const QString& address,
                         const QString& subtitleFile);
    // The scheme part of the URL ("iina://weblink" or "<name without extension>://").
    static QString SchemeOf(const QString& playerFileName);

    // Reads the table file; false with the reason when it cannot be read.
    static bool ReadTable(const QString& file, QList<TEntry>& table, QString* error);
    // Starts the launch; false with the reason when nothing could be started.
    static bool Start(const TLaunch& launch, QString* error);
};
