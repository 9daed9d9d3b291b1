#include "uScreenServices.h"

#include "uBlockedWindowClose.h"
#include "uFrameView.h"
#include "uToast.h"
#include "uMultiLang.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

namespace {

// The confirmation box with its buttons in the language of the program, not of the
// toolkit. A language switch reaches an open box as a LanguageChange, on which the
// toolkit gives its standard buttons its own texts again: the program's are put back.
class TConfirmBox final : public QMessageBox {
public:
    TConfirmBox(const QString& title, const QString& message)
        : QMessageBox(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                      ActiveAppWindow())
    {
        ApplyTexts();
        setDefaultButton(QMessageBox::Yes);
        setEscapeButton(QMessageBox::Cancel);
    }

protected:
    bool event(QEvent* e) override
    {
        const bool done = QMessageBox::event(e);
        if (e->type() == QEvent::LanguageChange) ApplyTexts();
        return done;
    }

private:
    void ApplyTexts()
    {
        button(QMessageBox::Yes)->setText(TranslateText(QStringLiteral("是")));
        button(QMessageBox::No)->setText(TranslateText(QStringLiteral("否")));
        button(QMessageBox::Cancel)->setText(TranslateText(QStringLiteral("取消")));
    }
};

int ConfirmWithMessageBox(const QString& message)
{
    // The application's title, in the language active now (it may have been set in
    // another one).
    TConfirmBox box(TranslateText(ToSimplifiedText(QGuiApplication::applicationDisplayName())), message);
    switch (box.exec()) {
    case QMessageBox::Yes: return 6;
    case QMessageBox::No: return 7;
    default: return 2;
    }
}

} // namespace

void InstallScreenServices()
{
    UIHooks::SetConfirmHandler(&ConfirmWithMessageBox);
    UIHooks::SetToastHandler([](const QString& text) { ShowToast(text); });
    InstallTranslationForms();
    InstallBlockedWindowClose();
}

namespace {

QPointer<QTranslator> gToolkitTranslator;
QString gToolkitLoaded; // the catalogue installed now

void ApplyToolkitTranslation()
{
    if (!qApp) return;
    const QString name = ToolkitCatalogue(CurrentLanguage());
    if (name == gToolkitLoaded && (name.isEmpty() || gToolkitTranslator)) return;
    if (gToolkitTranslator) {
        QCoreApplication::removeTranslator(gToolkitTranslator);
        delete gToolkitTranslator.data();
    }
    gToolkitLoaded = name;
    if (name.isEmpty()) return;
    auto* t = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(name, folder)) {
        PostLog(llWarning, QStringLiteral("界面库的翻译文件不存在：%1/%2.qm").arg(folder, name));
        delete t;
        return;
    }
    QCoreApplication::installTranslator(t);
    gToolkitTranslator = t;
}

} // namespace

QString ToolkitCatalogue(TAppLanguage lang)
{
    switch (lang) {
    case alSimplified: return QStringLiteral("qt_zh_CN");
    case alTraditional: return QStringLiteral("qt_zh_TW");
    case alEnglish: break;
    }
    return QString();
}

void InstallToolkitTranslation()
{
    static bool listening = false;
    if (!listening && qApp) {
        listening = true;
        AddLangChangedEvent(qApp, [] { ApplyToolkitTranslation(); });
    }
    ApplyToolkitTranslation();
}

void InstallTranslationForms()
{
    SetFormsProvider([] {
        QList<QObject*> forms;
        for (QWidget* w : QApplication::topLevelWidgets()) forms << w;
        return forms;
    });
}
