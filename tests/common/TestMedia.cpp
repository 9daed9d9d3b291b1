#include "TestMedia.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

namespace TestMedia {

QString Dir()
{
    const QString dir = TestEnv::CacheDir() + QStringLiteral("/test-media");
    QDir().mkpath(dir);
    return dir;
}

bool RunFFmpeg(const QStringList& args, QString* err)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        if (err) *err = QStringLiteral("ffmpeg timed out");
        return false;
    }
    if (err) *err = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Make(const QString& name, const std::function<bool(const QString& out)>& make)
{
    const QString path = Dir() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path)) return path;
    const QString tmp = Dir() + QStringLiteral("/tmp-") + QUuid::createUuid().toString(QUuid::Id128) +
                        QLatin1Char('-') + name;
    if (!make(tmp)) {
        QFile::remove(tmp);
        return {};
    }
    if (!QFile::rename(tmp, path)) QFile::remove(tmp); // another process was first
    return QFileInfo::exists(path) ? path : QString();
}

QString FFmpeg(const QString& name, const QStringList& args)
{
    return Make(name, [&](const QString& out) { return RunFFmpeg(args + QStringList{out}); });
}

QString Movie(int seconds, int width, int height, int gopFrames)
{
    const QString name = QStringLiteral("movie-%1s-%2x%3-g%4.mp4").arg(seconds).arg(width).arg(height).arg(gopFrames);
    return FFmpeg(name, {"-f", "lavfi", "-i",
                         QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds),
                         "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                         QString::number(gopFrames), "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
}

QString GreyMovie(int seconds, int width, int height)
{
    const QString name = QStringLiteral("grey-%1s-%2x%3.mp4").arg(seconds).arg(width).arg(height);
    return FFmpeg(name, {"-f", "lavfi", "-i",
                         QStringLiteral("color=c=0x808080:size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds),
                         "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                         "-movflags", "+faststart"});
}

} // namespace TestMedia
