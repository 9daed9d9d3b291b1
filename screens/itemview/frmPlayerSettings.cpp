/*
 * Runs the player settings panel. It lists the current movie's built-in subtitle streams as
 * buttons and reports a picked stream index or subtitle file through OnSubtitleChanged. A global
 * pointer holds the most recently constructed panel, and only that panel's destructor clears it.
 * ChooseSubtitleFile is a replaceable function; by default it opens a file chooser that is kept
 * between calls.
 */
#include "frmPlayerSettings.h"

#include "AVView.h"
#include "uControls.h"
#include "uFormatText.h"
#include "uMultiLang.h"

#include <QDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QPointer<TPlayerSettingsFrame> PlayerSettingsPanel;

namespace {

// A stream's metadata lines with its language first, so that an entry cut at the end
// still shows it.
QStringList LanguageFirst(QStringList metas)
{
    // Stable partition keeps the other lines in their original order; the prefix match ignores
    // case.
    std::stable_partition(metas.begin(), metas.end(),
                          [](const QString& m) { return m.startsWith(QLatin1String("language="), Qt::CaseInsensitive); });
    return metas;
}

} // namespace

std::function<QString(QWidget*, const QString&)> TPlayerSettingsFrame::ChooseSubtitleFile =
    [](QWidget* owner, const QString& filter) {
        // Static, so one chooser serves every call; it starts in the home directory.
        static TFileChooser chooser(QDir::homePath());
        return chooser.Open(owner, filter);
    };

TPlayerSettingsFrame::TPlayerSettingsFrame(QWidget* parent) : TFrame(parent)
{
    setObjectName(QStringLiteral("PlayerSettingsFrame"));
    SetupDesign(this);
    // ResetSubtitleItems shows this again when it builds no items.
    lytNoSubtitleStreamHint->hide();
    btnSubtitleSize_Normal->setChecked(true);
    connect(btnSubtitleSize_Normal, &QToolButton::clicked, this, [this] { btnSubtitleSize_NormalClick(); });
    connect(btnAddSubtitleFile, &QToolButton::clicked, this, [this] { btnAddSubtitleFileClick(); });
    TranslateControlTree(this);
    PlayerSettingsPanel = this;
}

TPlayerSettingsFrame::~TPlayerSettingsFrame()
{
    // Cleared only if it still points here, so a newer panel's registration survives.
    if (PlayerSettingsPanel == this) PlayerSettingsPanel = nullptr;
}

void TPlayerSettingsFrame::resizeEvent(QResizeEvent* e)
{
    TFrame::resizeEvent(e);
    rt1->setGeometry(rect());
}

void TPlayerSettingsFrame::ResetSubtitleList(const std::vector<TAVStreamProperties*>* AList)
{
    QList<QStringList> metas;
    if (AList)
        for (const TAVStreamProperties* p : *AList) metas << (p ? p->Metas() : QStringList());
    ResetSubtitleItems(metas);
}

void TPlayerSettingsFrame::ResetSubtitleItems(const QList<QStringList>& metas)
{
    lstBuilt_inSubtitles->setUpdatesEnabled(false);
    // deleteLater defers destruction, while removeWidget below takes the buttons out of the layout
    // right away.
    for (QToolButton* b : FItems) b->deleteLater();
    for (QToolButton* b : FItems) lstItems->removeWidget(b);
    FItems.clear();
    for (int i = 0; i < metas.size(); ++i) {
        // The label counts from 1, while Tag holds the zero-based index.
        const QString text = QStringLiteral("%1:  %2").arg(i + 1).arg(FormatText::CommaText(LanguageFirst(metas.at(i))));
        QToolButton* b = MakeSubtitleItem(text);
        b->setProperty("Tag", i);
        connect(b, &QToolButton::clicked, this, [this, b] { btnSubtitleItemClick(b); });
        lstItems->addWidget(b);
        FItems << b;
    }
    lytNoSubtitleStreamHint->setVisible(FItems.isEmpty());
    lstBuilt_inSubtitles->setUpdatesEnabled(true);
}

void TPlayerSettingsFrame::btnSubtitleSize_NormalClick()
{
    btnSubtitleSize_Normal->setChecked(true);
}

void TPlayerSettingsFrame::btnSubtitleItemClick(QToolButton* Sender)
{
    // The handler is copied and called only if set; otherwise the click does nothing.
    if (TSubtitleChangedEvent h = OnSubtitleChanged) h(this, stBuildIn, Sender->property("Tag").toInt(), QString());
}

void TPlayerSettingsFrame::btnAddSubtitleFileClick()
{
    const QString filter = TranslateText(QStringLiteral("字幕文件")) + QStringLiteral(" (*.srt *.ass)");
    // With no chooser set, or a cancelled choice, the file is empty and nothing is reported.
    const QString file = ChooseSubtitleFile ? ChooseSubtitleFile(this, filter) : QString();
    if (file.isEmpty()) return;
    // An external file has no stream index, so -1 is passed.
    if (TSubtitleChangedEvent h = OnSubtitleChanged) h(this, stExternal, -1, file);
}
