#pragma once
// The client's settings, kept in "Options.xml" in the data folder: root element "root",
// one element per section (HLS, View, Player, Normal, WorkOffline), values as attributes.
// Every change of a value writes its section and saves the file, unless the section is
// inside a BeginUpdate/EndUpdate pair.
//
// Values are changed on the main thread only; worker threads may read them (getters
// return copies under a lock).
#include <QDomDocument>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TProSettings;

class TProSettings_Sub {
public:
    explicit TProSettings_Sub(TProSettings* owner) : FOwner(owner) {}
    virtual ~TProSettings_Sub() = default;
    void BeginUpdate();
    void EndUpdate();

protected:
    // Writes the section into the document, then saves when no update is open.
    virtual void DoChanged();
    // The lock of the owner's document (held while a section writes its element).
    std::recursive_mutex& DocLock() const;
    // The section's element under the root (appended when missing).
    QDomElement SectionElement(const QString& name);
    // Sets the attributes (in this order) on the section's element, then saves when no
    // update is open.
    using TAttrList = std::vector<std::pair<QString, QString>>;
    void WriteSection(const QString& name, const TAttrList& attrs);
    // Reads an attribute when present and at most maxChars long (a longer one is logged
    // and leaves the value at its default).
    bool ReadAttr(const QDomElement& e, const QString& name, QString& out, int maxChars) const;
    // False (logged) for a text longer than the value it is meant for may be.
    static bool Fits(const char* section, const char* name, const QString& v, int maxChars);
    // Typed reads: a present attribute that does not convert leaves the value at its
    // default and logs a warning naming the section and the attribute.
    void ReadInt(const QDomElement& e, const QString& name, int& field) const;
    void ReadBool(const QDomElement& e, const QString& name, bool& field) const;
    void ReadDouble(const QDomElement& e, const QString& name, double& field) const;

    int FUpdateCount = 0;
    TProSettings* FOwner;
    mutable std::mutex FLock; // guards the fields against readers on other threads
};

class TProSettings_HLS : public TProSettings_Sub {
public:
    explicit TProSettings_HLS(TProSettings* owner);
    QString Dir() const;
    void SetDir(const QString& v);
    QString Server() const;
    void SetServer(const QString& v);
    QString Port_API() const;
    void SetPort_API(const QString& v);
    QString Port_HLS() const;
    void SetPort_HLS(const QString& v);
    QString SavedHistory() const;
    void SetSavedHistory(const QString& v);
    QString AppKey() const;
    void SetAppKey(const QString& v);
    // Not stored: set by the settings page when it saves new server settings.
    bool Changed() const;
    void SetChanged(bool v);

protected:
    void DoChanged() override;

private:
    QString FDir, FServer, FPort_API = QStringLiteral("5280"), FPort_HLS = QStringLiteral("5281"), FSavedHistory;
    QString FAppKey = QStringLiteral("7E1FA03C5D29");
    bool FAppKeyStored = false; // the file had "AppKey", or the user set one
    bool FChanged = false;
};

class TProSettings_View : public TProSettings_Sub {
public:
    explicit TProSettings_View(TProSettings* owner);
    bool NAVBarCollapse() const;
    void SetNAVBarCollapse(bool v);
    int ClassByIndex() const;
    void SetClassByIndex(int v);
    int OrderByIndex() const;
    void SetOrderByIndex(int v);
    bool HoriPoster() const;
    void SetHoriPoster(bool v);

protected:
    void DoChanged() override;

private:
    bool FNAVBarCollapse = false;
    int FClassByIndex = 0;
    int FOrderByIndex = 0;
    bool FHoriPoster = false;
};

class TProSettings_Player : public TProSettings_Sub {
public:
    explicit TProSettings_Player(TProSettings* owner);
    double Volume() const;
    void SetVolume(double v);
    bool Quiet() const;
    void SetQuiet(bool v);
    bool UseCustomPlayer() const;
    void SetUseCustomPlayer(bool v);
    QString CustomPlayerFileName() const;
    void SetCustomPlayerFileName(const QString& v);

protected:
    void DoChanged() override;

private:
    double FVolume = 100;
    bool FQuiet = false;
    bool FUseCustomPlayer = false;
    QString FCustomPlayerFileName;
};

class TProSettings_Normal : public TProSettings_Sub {
public:
    explicit TProSettings_Normal(TProSettings* owner);
    QString ClientID() const;
    void SetClientID(const QString& v);
    QString WOL_MAC() const;
    void SetWOL_MAC(const QString& v);
    QString WOL_Password() const;
    void SetWOL_Password(const QString& v);
    QString MACs() const;
    void SetMACs(const QString& v);
    QString Language() const;
    void SetLanguage(const QString& v);
    QString ServerLang() const;
    void SetServerLang(const QString& v);

protected:
    void DoChanged() override;

private:
    QString FClientID, FWOL_MAC, FWOL_Password, FMACs, FLanguage = QStringLiteral("auto"), FServerLang;
};

class TProSettings_WorkOffline : public TProSettings_Sub {
public:
    explicit TProSettings_WorkOffline(TProSettings* owner);
    int MaxDownloadingTask() const;
    void SetMaxDownloadingTask(int v);
    QString SavePath() const;
    void SetSavePath(const QString& v);

protected:
    void DoChanged() override;

private:
    int FMaxDownloadingTask = 2;
    QString FSavePath;
};

class TProSettings {
public:
    TProSettings();
    ~TProSettings();
    TProSettings(const TProSettings&) = delete;
    TProSettings& operator=(const TProSettings&) = delete;

    TProSettings_HLS* HLS() const { return FHLS.get(); }
    TProSettings_View* View() const { return FView.get(); }
    TProSettings_Player* Player() const { return FPlayer.get(); }
    TProSettings_Normal* Normal() const { return FNormal.get(); }
    TProSettings_WorkOffline* WorkOffline() const { return FWorkOffline.get(); }

    // Writes the whole document to the file (atomically: temporary file, checked writes
    // and flush, then rename; readable by the owner only; a link standing there is
    // replaced). A failure keeps the old file as it was, is logged and shown to the user
    // (UIHooks toast), and leaves the values in memory; the result tells whether the
    // file was written.
    bool Save();
    QString FileName() const { return FFileName; }
    // The most a settings file may hold: far above any real one (a few hundred bytes). A
    // larger file is not read, and is kept aside like one that cannot be parsed.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    // How many times the file was saved by this object (tests).
    int SaveCount() const { return FSaveCount; }

private:
    friend class TProSettings_Sub;
    void SaveFailed(const QString& why);
    QDomDocument FXML;
    QString FFileName;
    int FSaveCount = 0;
    bool FKeepBadFile = false; // the file on disk could not be read: keep it before the first save
    std::recursive_mutex FDocLock;
    std::unique_ptr<TProSettings_HLS> FHLS;
    std::unique_ptr<TProSettings_View> FView;
    std::unique_ptr<TProSettings_Player> FPlayer;
    std::unique_ptr<TProSettings_Normal> FNormal;
    std::unique_ptr<TProSettings_WorkOffline> FWorkOffline;
};

// What the user is told once when the settings file could not be read: the settings
// were reset, the server address that could still be read (if any) was kept, and the
// file was kept under that name.
QString SettingsResetText(const QString& keptFile, const QString& server);

// What the user is told when a changed setting could not be written: the translated
// sentence with the settings file's path (the technical reason goes to the log).
QString SettingsNotSavedText();

// The process-wide settings object, created (and "Options.xml" loaded) on the first call.
TProSettings* ProSettings();
// Frees the process-wide object (module shut-down; tests use it to load again).
void FreeProSettings();
