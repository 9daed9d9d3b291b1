#pragma once
// The video filter that burns an external subtitle file into the picture.
//
// The subtitle is first copied as UTF-8 into the subtitles folder ("newsubtitle" with the
// file's extension); the filter names that copy by its absolute path, escaped for the
// filter graph, so the process's working folder is never touched. Only the extensions
// .srt, .ass, .ssa and .vtt are burnt in; the style's font is a CJK font the setup
// installs. Widget-free; any thread.
#include <QString>
#include <QStringList>

class TSubtitleFilter {
public:
    struct TResult {
        QString Filter;  // the filter text, or empty (no burnt-in subtitle)
        QString Warning; // why a subtitle was left out (an extension not supported)
        QString Error;    // the copy could not be made: what the user is told
        QString ErrorLog; // the same with the technical reason, for the log
    };

    // No file at subtitleFile: an empty filter and no message.
    static TResult Build(const QString& subtitleFile, const QString& copyFolder);

    static const QStringList& Extensions();
    static QString FontName();
    // The filter text for an existing copy.
    static QString FilterFor(const QString& copyPath);
    // A text made safe as one option value inside one filter of a filter graph.
    static QString EscapeForGraph(const QString& value);
};
