#pragma once
// A folder that nothing of this process can write to while a TReadOnlyFolder lives, the
// way a data folder on a read-only disk (or a folder of another user) is: for root, whom
// permissions do not stop, a read-only bind mount of the folder over itself, seen by every
// thread; for anyone else, the folder's permissions. Active() is false when neither could
// be made here (the test then has nothing to check). Header only.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const QString& folder) : m_path(QFile::encodeName(folder))
    {
        if (::geteuid() == 0) {
            m_mounted = ::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (m_mounted && ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                Undo();
        } else {
            struct stat st {};
            if (::stat(m_path.constData(), &st) == 0) {
                m_oldMode = st.st_mode & 07777;
                m_chmodded = ::chmod(m_path.constData(), 0555) == 0;
            }
        }
        m_active = (m_mounted || m_chmodded) && !Writable();
        if (!m_active) Undo();
    }
    ~TReadOnlyFolder() { Undo(); }
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

    bool Active() const { return m_active; }

private:
    bool Writable() const
    {
        const QByteArray probe = m_path + "/.ro-probe";
        const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }
    void Undo()
    {
        // Detached: files still open in the folder do not keep the mount.
        if (m_mounted) ::umount2(m_path.constData(), MNT_DETACH);
        if (m_chmodded) ::chmod(m_path.constData(), m_oldMode);
        m_mounted = m_chmodded = false;
    }

    QByteArray m_path;
    bool m_mounted = false;
    bool m_chmodded = false;
    mode_t m_oldMode = 0700;
    bool m_active = false;
};
