// Build step: renders the application icon's SVG to the PNG sizes of the hicolor theme.
//   nimbra-render-icon SVG OUTPUT_FOLDER SIZE...  → OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/org.nimbra.zorve.png
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: nimbra-render-icon SVG OUTPUT_FOLDER SIZE...\n";
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int side = std::atoi(argv[i]);
    if (side <= 0) return 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    const std::filesystem::path folder =
        std::filesystem::path(argv[2]) / (std::to_string(side) + "x" + std::to_string(side)) / "apps";
    std::filesystem::create_directories(folder);
    if (!image.save(QString::fromStdString((folder / "org.nimbra.zorve.png").string()), "PNG")) return 1;
  }
  return 0;
}
