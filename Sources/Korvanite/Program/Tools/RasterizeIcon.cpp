// Build tool: draws a vector image into PNG files of given pixel widths. The status icon ships as
// bitmaps so that starting the program loads no vector-image code; the vector file stays the source.
//   krv_rasterize_icon SOURCE.svg WIDTH OUTPUT.png [WIDTH OUTPUT.png ...]
// The height follows the image's aspect ratio. Exits with 1 and a line on standard error when the
// source cannot be read or an output cannot be written.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 2) % 2 != 0) {
    std::fprintf(stderr, "usage: %s SOURCE.svg WIDTH OUTPUT.png [WIDTH OUTPUT.png ...]\n", argv[0]);
    return 1;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
    std::fprintf(stderr, "%s: %s is not a drawable SVG image\n", argv[0], argv[1]);
    return 1;
  }
  const QSize natural = renderer.defaultSize();
  for (int index = 2; index < argc; index += 2) {
    std::size_t used = 0;
    int width = 0;
    try {
      width = std::stoi(argv[index], &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || argv[index][used] != '\0' || width <= 0 || width > 4096) {
      std::fprintf(stderr, "%s: %s is not a width in pixels\n", argv[0], argv[index]);
      return 1;
    }
    const int height = static_cast<int>(std::lround(double(width) * natural.height() / natural.width()));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter, QRectF(0, 0, width, height));
    }
    if (!image.save(QString::fromLocal8Bit(argv[index + 1]), "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[index + 1]);
      return 1;
    }
  }
  return 0;
}
