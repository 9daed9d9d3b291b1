#pragma once
// Media for tests, made with Debian's ffmpeg program once and kept in the build tree's
// test cache (several test processes may make the same file at once: each writes its own
// temporary file and renames it into place).
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestMedia {

// The cache folder of the made media.
QString Dir();
// Runs ffmpeg with the arguments (quiet, overwriting); false with its output in *err.
bool RunFFmpeg(const QStringList& args, QString* err = nullptr);
// The cached file `name`, made by make(temporary path) when missing; "" when it fails.
QString Make(const QString& name, const std::function<bool(const QString& out)>& make);
// The cached file `name` made by ffmpeg with args followed by the output path.
QString FFmpeg(const QString& name, const QStringList& args);

// A movie of a test pattern with a tone: H.264 + AAC in MP4.
QString Movie(int seconds, int width = 320, int height = 240, int gopFrames = 50);
// A plain grey movie with a tone (burnt-in text shows up on it).
QString GreyMovie(int seconds, int width = 320, int height = 240);
// A lavfi source of 256x64 pictures whose 16 blocks of 32x32, from the top-left, row by
// row, carry the frame number in binary (white for a set bit, black otherwise).
QString IndexFilter(int seconds, int rate = 25);
// A movie whose every picture carries its number (25 a second): 256x128, in its upper half
// 16 blocks of 32x32 from the top-left, row by row, each white for a set bit of the
// number, black otherwise, in its lower half a noisy pattern that makes it about 2 Mbit/s
// (a seek goes beyond what was read); a key frame every `gopFrames` pictures, with a
// tone. H.264 + AAC in MP4.
QString CountingMovie(int seconds, int gopFrames = 25);
// The number a picture of CountingMovie carries, at whatever size it is shown; -1 when
// the picture is none of them.
int PictureNumber(const QImage& picture);

} // namespace TestMedia
