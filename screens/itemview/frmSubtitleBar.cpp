/*
 * Keeps the single subtitle overlay reachable through SubtitleBarFrame and sets its shown text.
 */
#include "frmSubtitleBar.h"

#include <QLabel>

QPointer<TSubtitleBarFrame> SubtitleBarFrame;

TSubtitleBarFrame::TSubtitleBarFrame(QWidget* parent) : TFrame(parent)
{
    setObjectName(QStringLiteral("SubtitleBarFrame"));
    SetupDesign();
}

TSubtitleBarFrame::~TSubtitleBarFrame()
{
    // The global is cleared only when it refers to this frame, so freeing another frame leaves it
    // alone.
    if (SubtitleBarFrame == this) SubtitleBarFrame = nullptr;
}

void TSubtitleBarFrame::OutputText(const QString& AText)
{
    txtSubtitle->setText(AText);
}
