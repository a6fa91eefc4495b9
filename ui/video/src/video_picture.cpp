#include "video/video_picture.h"

#include <QObject>
#include <QThread>

namespace ui {

QImage PictureToImage(const VideoPicture& picture)
{
    const unsigned width = picture.width, height = picture.height;
    if (width == 0 || height == 0 || width > kMaxPictureWidth || height > kMaxPictureHeight ||
        picture.rgb.size() != static_cast<size_t>(width) * height * 3)
        return QImage();
    // The rows arrive bottom-up: the image is built from them and turned upright.
    const QImage bottomUp(picture.rgb.data(), static_cast<int>(width), static_cast<int>(height),
                          static_cast<qsizetype>(width) * 3, QImage::Format_BGR888);
    return bottomUp.mirrored(false, true);
}

void AssertUiThread(const QObject* owner)
{
    Q_ASSERT_X(QThread::currentThread() == owner->thread(), "video widget",
               "touched off the user-interface thread");
    Q_UNUSED(owner);
}

}  // namespace ui
