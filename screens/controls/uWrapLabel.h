#pragma once
// A text of several lines that breaks between words where it can and at any character
// where a word is longer than a line (a folder name without separators), so that all of
// it shows; when the lines are more than its height holds, the last one shown ends in
// "…". text() stays the whole text.
#include <QLabel>
#include <QStringList>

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
    QStringList WrapAt(int width, int maxLines) const;
};
