#pragma once
// The case listener of the screen and application test programs: before and after each
// case, what the core's listener resets (an empty data folder, the process-wide state at
// its start values), the steps and deletions the case left queued served, and the
// screens' hooks (choosers, message boxes, page openers, the wall's pages, the system
// opener) back at the program's defaults, so that no hook keeps a function of a case that
// has ended. So the cases pass alike when CTest runs each in a process of its own and when
// the program runs them all in one process. Each program installs it with one line:
// InstallScreenCaseIsolation().
#include "CaseIsolation.h"
#include "frmCustomPlayer.h"
#include "frmDownloadList.h"
#include "frmItemView.h"
#include "frmPlayerSettings.h"
#include "uMainThread.h"
#include "uQLog.h"
#include "uUrlOpen.h"
#include "uWallPages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

class TScreenCaseIsolation : public ::testing::EmptyTestEventListener {
    // The hooks as the program leaves them before the first case.
    struct THooks {
        decltype(TDownloadListFrame::FolderChooser) FolderChooser;
        decltype(TDownloadListFrame::WarningBox) WarningBox;
        decltype(TPlayerSettingsFrame::ChooseSubtitleFile) ChooseSubtitleFile;
        decltype(TCustomPlayerFrame::ChoosePlayerFile) ChoosePlayerFile;
        decltype(TItemViewFrame::OpenDownloadPage) OpenDownloadPage;
        IWallPages* WallPages = nullptr;
        QString OpenerProgram;
    };
    THooks FDefaults;

    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        FDefaults.FolderChooser = TDownloadListFrame::FolderChooser;
        FDefaults.WarningBox = TDownloadListFrame::WarningBox;
        FDefaults.ChooseSubtitleFile = TPlayerSettingsFrame::ChooseSubtitleFile;
        FDefaults.ChoosePlayerFile = TCustomPlayerFrame::ChoosePlayerFile;
        FDefaults.OpenDownloadPage = TItemViewFrame::OpenDownloadPage;
        FDefaults.WallPages = WallPages();
        FDefaults.OpenerProgram = SystemOpener::Program();
    }
    void RestoreHooks()
    {
        TDownloadListFrame::FolderChooser = FDefaults.FolderChooser;
        TDownloadListFrame::WarningBox = FDefaults.WarningBox;
        TPlayerSettingsFrame::ChooseSubtitleFile = FDefaults.ChooseSubtitleFile;
        TCustomPlayerFrame::ChoosePlayerFile = FDefaults.ChoosePlayerFile;
        TItemViewFrame::OpenDownloadPage = FDefaults.OpenDownloadPage;
        SetWallPages(FDefaults.WallPages);
        SystemOpener::SetProgram(FDefaults.OpenerProgram);
    }
    // What the ended case left to the event loop: its queued main-thread steps and the
    // widgets it handed to deleteLater.
    static void ServeLeftovers()
    {
        MainThread::ServeQueued();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void OnTestStart(const ::testing::TestInfo&) override
    {
        ServeLeftovers();
        CaseIsolation::RemoveDataFolder();
        CaseIsolation::ResetProcessState();
        RestoreHooks();
        // The log is named by each case; what a case posts before naming it is kept.
        QLog::CloseLogFile();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        ServeLeftovers();
        CaseIsolation::ResetProcessState();
        RestoreHooks();
    }
};

inline bool InstallScreenCaseIsolation()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new TScreenCaseIsolation);
    return true;
}
