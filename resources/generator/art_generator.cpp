// The artwork generator: draws every picture and icon of the program and writes them as PNG
// files with a resource collection file (.qrc) that lists them, for rcc to embed:
//   <out>/bitmaps/<id>.png          alias orvane/bitmaps/<id>.png
//   <out>/icons/<id>_<size>.png     alias orvane/icons/<id>_<size>.png
//   <out>/orvane_art.qrc
// Usage: orvane_artgen <output folder>. Runs on the offscreen platform; the output depends only
// on this program and the font it draws with.
#include "panel_art.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

bool WritePng(const QImage& image, const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  return image.save(&file, "PNG");
}

}  // namespace

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_artgen <output folder>\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("bitmaps")) || !out.mkpath(QStringLiteral("icons"))) {
    std::fprintf(stderr, "orvane_artgen: cannot create %s\n", argv[1]);
    return 1;
  }

  artgen::Artwork art = artgen::DrawArtwork();
  QStringList files;
  for (const artgen::Bitmap& bitmap : art.bitmaps)
    files << QStringLiteral("bitmaps/%1.png").arg(bitmap.id);
  for (const artgen::Icon& icon : art.icons)
    files << QStringLiteral("icons/%1_%2.png").arg(icon.id).arg(icon.size);

  bool ok = true;
  int index = 0;
  for (const artgen::Bitmap& bitmap : art.bitmaps)
    ok = WritePng(bitmap.image, out.filePath(files[index++])) && ok;
  for (const artgen::Icon& icon : art.icons)
    ok = WritePng(icon.image, out.filePath(files[index++])) && ok;

  files.sort();
  QFile qrc(out.filePath(QStringLiteral("orvane_art.qrc")));
  if (!ok || !qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "orvane_artgen: cannot write the artwork into %s\n", argv[1]);
    return 1;
  }
  QTextStream qrcText(&qrc);
  qrcText << "<RCC>\n  <qresource prefix=\"/orvane\">\n";
  for (const QString& file : files)
    qrcText << "    <file>" << file << "</file>\n";
  qrcText << "  </qresource>\n</RCC>\n";
  return 0;
}
