#pragma once
// The fake companion server as a child process of a benchmark: its work and its memory
// stay out of the figures of the program that measures the client. It runs on the cores
// the benchmark was started on (taskset is inherited).
//     TFakeServerProcess server;
//     if (!server.Start({"0", "0", "", "10000", "--page-size=10000"})) ... server.Error();
//     ... server.ApiPort(), server.MediaPort(), server.Items()
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class TFakeServerProcess {
public:
    ~TFakeServerProcess() { Stop(); }

    // Starts "fake_companion_server" from the build's bin folder with these arguments
    // (api port, media port, library folder, filler movies, options) and waits for its
    // banner.
    bool Start(const QStringList& args, int timeoutMs = 120000)
    {
        m_proc.setProgram(QCoreApplication::applicationDirPath() + "/../bin/fake_companion_server");
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        QString banner;
        QElapsedTimer t;
        t.start();
        while (!banner.contains('\n') && m_proc.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
            m_proc.waitForReadyRead(50);
            banner += QString::fromUtf8(m_proc.readAllStandardOutput());
        }
        static const QRegularExpression re(
            R"(API http://127\.0\.0\.1:(\d+), media http://127\.0\.0\.1:(\d+), (\d+) items)");
        const QRegularExpressionMatch m = re.match(banner);
        if (!m.hasMatch()) {
            m_error = banner + QString::fromUtf8(m_proc.readAllStandardError());
            Stop();
            return false;
        }
        m_api = m.captured(1).toInt();
        m_media = m.captured(2).toInt();
        m_items = m.captured(3).toInt();
        return true;
    }

    void Stop()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    int ApiPort() const { return m_api; }
    int MediaPort() const { return m_media; }
    int Items() const { return m_items; } // in the library, the sample's included
    QString Error() const { return m_error; }

private:
    QProcess m_proc;
    int m_api = 0, m_media = 0, m_items = 0;
    QString m_error;
};
