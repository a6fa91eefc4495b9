// The program's own pictures, icons and strings, looked up by their resource ids.
#include "resources/resources.h"

#include "string_table.h"

#include <QDir>
#include <QFile>

#include <algorithm>

// The embedded artwork lives in a static library: its resource data must be registered by name
// before the first lookup, and Q_INIT_RESOURCE only works outside a namespace.
static void RegisterArtwork()
{
  static const bool registered = [] {
    Q_INIT_RESOURCE(orvane_art);
    return true;
  }();
  (void)registered;
}

namespace resources {
namespace {

const QString kBitmapFolder = QStringLiteral(":/orvane/bitmaps/");
const QString kIconFolder = QStringLiteral(":/orvane/icons/");
// The sizes an icon may come in; the generator draws each icon in all of them.
const int kIconSizes[] = {16, 24, 32, 48, 64};

}  // namespace

QImage LoadBitmap(int id)
{
  RegisterArtwork();
  QString path = kBitmapFolder + QString::number(id) + QStringLiteral(".png");
  if (!QFile::exists(path))
    return QImage();
  QImage image(path);
  if (image.isNull())
    return image;
  return image.convertToFormat(QImage::Format_RGB32);
}

QIcon LoadIcon(int id)
{
  RegisterArtwork();
  QIcon icon;
  for (int size : kIconSizes) {
    QString path = kIconFolder + QStringLiteral("%1_%2.png").arg(id).arg(size);
    if (QFile::exists(path))
      icon.addFile(path, QSize(size, size));
  }
  return icon;
}

QString LoadString(int id)
{
  for (const StringEntry& entry : StringTable()) {
    if (entry.id == id)
      return QString::fromUtf16(entry.text.data(), static_cast<qsizetype>(entry.text.size()));
  }
  return QString();
}

std::vector<int> BitmapIds()
{
  RegisterArtwork();
  std::vector<int> ids;
  const QStringList names = QDir(kBitmapFolder).entryList(QDir::Files);
  for (const QString& name : names) {
    bool ok = false;
    int id = name.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (ok)
      ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace resources
