#pragma once
// A list of SVG icons that screens take by index, drawn at any size in any colour.
#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class TSVGIconImageList : public QObject {
    Q_OBJECT
public:
    explicit TSVGIconImageList(QObject* parent = nullptr) : QObject(parent) {}

    // Adds an icon from its SVG text; returns its index.
    int Add(const QString& name, const QByteArray& svg);
    // Adds the icon of the resource ":/icons/<name>.svg".
    int AddResource(const QString& name);

    int Count() const { return int(FItems.size()); }
    QString Name(int index) const;
    int IndexOf(const QString& name) const;
    QByteArray Svg(int index) const;
    // The icon drawn at size (device pixels follow the ratio), its strokes and fills in
    // color; a null pixmap for an index out of range.
    QPixmap Pixmap(int index, const QSize& size, const QColor& color, qreal devicePixelRatio = 1.0) const;
    QIcon Icon(int index, const QSize& size, const QColor& color) const;

private:
    struct Item {
        QString name;
        QByteArray svg;
    };
    std::vector<Item> FItems;
};
