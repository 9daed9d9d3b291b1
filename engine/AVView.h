#pragma once
// Picture output: the view widget, the display step and the stream description class.
#include "AVPlayer.h"

struct AVStream;
struct AVSubtitleRect;

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

class QPainter;
class TAVViewScaler;

enum class TImageWrapMode { Original, Fit, Stretch, Tile, Center, Place };

// A widget that paints the current picture of its player.
class TAVView : public QWidget, public IAVView {
public:
    explicit TAVView(QWidget* AOwner = nullptr);
    ~TAVView() override;

    TAVPlayer* Player() const { return FPlayer.data(); }
    void SetPlayer(TAVPlayer* Value);
    TImageWrapMode WrapMode() const { return FWrapMode; }
    void SetWrapMode(TImageWrapMode v);
    TAlphaColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TAlphaColor v) { FBackgroundColor = v; }
    int SlideshowTag = 0;
    // Painted after the picture (painter, local rectangle).
    std::function<void(QObject* Sender, QPainter& Canvas, const QRectF& ARect)> OnPaint;

    // IAVView
    void DisplayFrame(AVFrame* frame) override;
    void SetVideoSize(int width, int height) override;
    void ClearFrame(TAlphaColor color) override;
    QSize PictureSizeWanted() const override;

    // Where the picture lies in the view (its own coordinates) in the fitting and
    // stretching modes; empty without a picture size or in the other modes.
    QRectF PictureRect() const;

    // The view's bitmap (for tests and grabs).
    const QImage& Bitmap() const { return FBitmap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateOpaque();
    void SizeChanged();
    // Shows a picture (shared or copied into the bitmap).
    void ShowPicture(AVFrame* frame);
    // Makes the shown picture again at the size the view now shows it, while no new
    // picture comes (paused).
    void RemakePicture();
    void DropSource();
    // The source of the shown picture when it was shrunk, and the conversion that makes
    // it again.
    AVFrame* FSource = nullptr;
    std::unique_ptr<TAVViewScaler> FScaler;
    // The picture's size as the player gives it (the bitmap's size for a picture of its own
    // size), the bitmap's size while it has none.
    QSize PictureSize() const;
    QSize FVideoSize;
    QPointer<TAVPlayer> FPlayer;
    QMetaObject::Connection FPlayerDestroyed;
    AVFrame* FFrameRGB = nullptr;
    TAlphaColor FBackgroundColor = 0xFF000000;
    TImageWrapMode FWrapMode = TImageWrapMode::Fit;
    QImage FBitmap;
};

// One stream of the open input.
class TAVStreamProperties {
public:
    explicit TAVStreamProperties(AVStream* AStream);
    QStringList Metas() const { return FMetas; }
    void SetMetas(const QStringList& v) { FMetas = v; }
    QString CodecName() const { return FCodecName; }
    AVStream* Stream() const { return FStream; }

private:
    AVStream* FStream;
    QStringList FMetas;
    QString FCodecName;
};

// Copies a picture into a 32-bit image exactly as a view does (alpha bytes are made opaque
// when the decoder itself produced the view's layout).
void copy_frame_to_image(const TAVPlayer* player, AVFrame* frame, QImage& bitmap);
// The picture as an image sharing its memory (holding a reference to it), when it has
// the bitmap's size and layout; else a null image (the picture is then copied).
QImage share_frame_as_image(const TAVPlayer* player, AVFrame* frame, const QImage& bitmap);
// The same for a picture of the given size.
QImage share_frame_as_image(const TAVPlayer* player, AVFrame* frame, const QSize& size);
void set_alpha_opaque(uint8_t* pixels, int width, int height, int pitch);
int clamp(int value, int low, int high);
// Fills rect (centred in bounds, keeping the aspect); returns the aspect used.
float calculate_display_rect(TAVRational sar, const QRectF& picture, const QRectF& bounds, QRectF& rect);
// Blends one palette subtitle rectangle into a 32-bit picture of the view's layout.
void blend_subrect(AVFrame* dst, const AVSubtitleRect* rect, int video_width, int video_height);

