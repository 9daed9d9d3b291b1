#pragma once
// Line icons of the screens, drawn as small SVG pictures on a 24 x 24 grid and tinted
// when they are rendered, and the icon lists that the screens' designs refer to by index.
//
// Names: "x", "check", "download", "settings", "x-octagon", "wifi-off", "wifi2", "wifi",
// "bx_wifi-0", "bx_wifi-1", "bx_wifi-2", "bx_wifi", "Item 0" (neutral wifi), "arrow-left",
// "save", "alert-triangle", "menu", "logo", "qr", the player's "play-fill", "pause-fill",
// "maximize", "minimize", "volume", "volume-x", "arrow-right", "star-fill", "book-open",
// "bookmark", "file-plus", "subtitles", "keyboard", "corner-down-left", the wall's "grid",
// "film", "tv", "layers", "time", "calendar", "star", "eye", "file", "hd", "shuffle"; and
// every icon kept as a file among the
// resources (":/icons/<name>.svg", drawn in black), such as "play", "trash-2", "folder".
//
// Main thread only (rendering uses QPixmap).
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <initializer_list>

class QAbstractButton;
class QLabel;

namespace SvgIcons {

// The SVG text of a named icon in the given colour; empty for an unknown name.
QByteArray Svg(const QString& name, const QColor& color);
bool Known(const QString& name);
// The icon rendered at size (logical pixels) for the given device pixel ratio.
QPixmap Pixmap(const QString& name, const QColor& color, const QSize& size, qreal dpr = 0);
QIcon Icon(const QString& name, const QColor& color, const QSize& size = QSize(24, 24));

} // namespace SvgIcons

// An icon list: ordered (name, colour) entries as a design lists them.
class TIconList {
public:
    struct Entry {
        QString name;
        QColor color;
    };

    TIconList() = default;
    TIconList(std::initializer_list<Entry> entries) : FEntries(entries) {}

    int Count() const { return int(FEntries.size()); }
    QString Name(int index) const;
    QColor Color(int index) const;
    QIcon Icon(int index, const QSize& size = QSize(24, 24)) const;
    QPixmap Pixmap(int index, const QSize& size, qreal dpr = 0) const;

    // Gives the button the icon of entry index and keeps the index in the button's
    // dynamic property "imageIndex" (-1 and no icon for an index outside the list).
    void Apply(QAbstractButton* button, int index, const QSize& size = QSize(20, 20)) const;
    // The same for a picture label.
    void Apply(QLabel* label, int index, const QSize& size) const;

private:
    QList<Entry> FEntries;
};

// The index kept by TIconList::Apply; -1 when none.
int ImageIndexOf(const QObject* control);
