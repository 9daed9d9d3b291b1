/*
 * Sizes the overlay and fills it, edge to edge, with one centred label in white 40-size text.
 */
#include "frmSubtitleBar.h"

#include "uControls.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

void TSubtitleBarFrame::SetupDesign()
{
    resize(778, 65);
    txtSubtitle = new QLabel(QStringLiteral("TEXT"), this);
    txtSubtitle->setObjectName(QStringLiteral("txtSubtitle"));
    txtSubtitle->setProperty("noTranslate", true);
    txtSubtitle->setFont(DesignFont(40));
    txtSubtitle->setAlignment(Qt::AlignCenter);
    SetTextColor(txtSubtitle, 0xFFFFFFFF);
    // With a zero offset and a 10 px blur, the dark shadow surrounds the text evenly as a glow
    // rather than falling to one side.
    auto* glow = new QGraphicsDropShadowEffect(txtSubtitle);
    glow->setColor(QColor(0, 0, 0, 230));
    glow->setOffset(0, 0);
    glow->setBlurRadius(10);
    txtSubtitle->setGraphicsEffect(glow);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(txtSubtitle);
}
