/*
 * Makes test media with the ffmpeg program and caches it under CacheDir, so each file is made once
 * across runs. Make returns an existing file at once; otherwise a callback writes a uniquely named
 * temporary file, which is then renamed into place. FFmpeg, Movie, GreyMovie and CountingMovie all
 * go through Make. Each cached name encodes every parameter, so different settings never share a
 * file. PictureNumber reads back the frame number that IndexFilter draws into CountingMovie's
 * pictures.
 */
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
    // The folder is created on every call, so callers can write into it directly.
    const QString dir = TestEnv::CacheDir() + QStringLiteral("/test-media");
    QDir().mkpath(dir);
    return dir;
}

bool RunFFmpeg(const QStringList& args, QString* err)
{
    QProcess p;
    // Merged channels put ffmpeg's error text and any other output into *err, which is filled on
    // success as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    // 300000 ms is five minutes; a run still going after that is killed and counts as a failure.
    if (!p.waitForFinished(300000)) {
        p.kill();
        if (err) *err = QStringLiteral("ffmpeg timed out");
        return false;
    }
    if (err) *err = QString::fromUtf8(p.readAll());
    // Success needs both a normal exit and exit code 0, so a crash or a non-zero code is a
    // failure.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Make(const QString& name, const std::function<bool(const QString& out)>& make)
{
    const QString path = Dir() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path)) return path;
    // The UUID keeps apart the temporary files of concurrent makers of the same file. Keeping name
    // at the end keeps its extension, from which ffmpeg picks the output container.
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
    // The output path goes last, after every option, as ffmpeg's command line expects.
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

QString IndexFilter(int seconds, int rate)
{
    // For frame N, the block in column c and row r of the 32x32 grid is 235 (white) when bit c+8r
    // of N is set, else 16 (black). For example, frame 5 lights the first and third blocks of the
    // top row. The escaped commas stop the filtergraph parser from splitting the expression.
    return QStringLiteral("color=black:s=256x64:r=%1:d=%2,format=gray,"
                          "geq=lum='if(bitand(N\\,pow(2\\,floor(X/32)+8*floor(Y/32)))\\,235\\,16)'")
        .arg(rate)
        .arg(seconds);
}

QString CountingMovie(int seconds, int gopFrames)
{
    const QString name = QStringLiteral("counting-%1s-g%2.mp4").arg(seconds).arg(gopFrames);
    const QString numbers = IndexFilter(seconds);
    // vstack below puts the numbers above this noise, giving 256x128 pictures. -sc_threshold 0
    // stops extra key frames at scene changes, so key frames come only every gopFrames pictures.
    const QString noise = QStringLiteral("testsrc2=s=256x64:r=25:d=%1,noise=alls=40:allf=t").arg(seconds);
    return FFmpeg(name, {"-f", "lavfi", "-i", numbers, "-f", "lavfi", "-i", noise, "-f", "lavfi", "-i",
                         QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-filter_complex",
                         "[0:v]format=yuv420p[n];[1:v]format=yuv420p[z];[n][z]vstack=inputs=2[v]", "-map", "[v]", "-map",
                         "2:a", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "2M", "-g", QString::number(gopFrames),
                         "-sc_threshold", "0", "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
}

int PictureNumber(const QImage& picture)
{
    // Below this size, each block column cannot get its own pixel.
    if (picture.width() < 16 || picture.height() < 8) return -1;
    int n = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // The centre of the bit's block, at the size the picture has.
        const int x = (2 * (bit % 8) + 1) * picture.width() / 16;
        const int y = (2 * (bit / 8) + 1) * picture.height() / 8;
        // Only green is read; in the black and white blocks it follows the brightness.
        const int g = qGreen(picture.pixel(x, y));
        // Above 170 is a set bit, and at most 80 is a clear bit. Anything between means the
        // picture is not one of these. At 256x128, for example, bit 9 is sampled at x=48, y=48.
        if (g > 170)
            n |= 1 << bit;
        else if (g > 80)
            return -1; // neither black nor white
    }
    return n;
}

} // namespace TestMedia
