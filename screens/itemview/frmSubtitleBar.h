#pragma once
// A text overlay for subtitles (778 x 65, aligned to the top of its parent): white text
// with a dark glow. No screen shows it at present.
#include "uFrameView.h"

#include <QPointer>

class QLabel;

class TSubtitleBarFrame : public TFrame {
    Q_OBJECT
public:
    explicit TSubtitleBarFrame(QWidget* parent = nullptr);
    ~TSubtitleBarFrame() override;

    void OutputText(const QString& AText);
    QLabel* txtSubtitle = nullptr;

private:
    void SetupDesign();
};

extern QPointer<TSubtitleBarFrame> SubtitleBarFrame;
