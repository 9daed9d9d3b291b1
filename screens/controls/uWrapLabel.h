#pragma once
// A text of several lines that breaks between words where it can and at any character
// where a word is longer than a line (a folder name without separators), so that all of
// it shows; when the lines are more than its height holds, the last one shown ends in
// "…". text() stays the whole text.
#include <QFont>
#include <QLabel>
#include <QStringList>

#include <vector>

// One line of a text as WrapLines lays it out.
struct TWrappedLine {
    qsizetype Start = 0;  // where it starts in the text
    qsizetype Length = 0; // its characters (the rest: up to the end of the text)
    qreal Width = 0;      // its natural width (none for the rest)
    bool Rest = false;    // the last line there is room for: the rest of the text
};

// The lines of text in font at most width pixels wide, broken between words where they
// can and at any character in a word longer than a line, for drawing with alignment. With
// maxLines > 0 the last line there is room for is the rest of the text, for the caller to
// cut with "…".
std::vector<TWrappedLine> WrapLines(const QString& text, const QFont& font, int width, int maxLines,
                                    Qt::Alignment alignment);

class TWrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit TWrapLabel(QWidget* parent = nullptr);

    // The lines as they are drawn at the label's width.
    QStringList Lines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct TPitch {
        int Height;   // from one line's top to the next one's
        qreal Ascent; // from a line's top to its baseline
    };
    TPitch Pitch() const;
    QStringList WrapAt(int width, int maxLines) const;
};
