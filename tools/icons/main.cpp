// Draws the application's SVG icon into the PNG sizes of the hicolor icon theme:
// quorvex-icons ICON.svg OUT_DIR NAME SIZE... writes OUT_DIR/SIZExSIZE/apps/NAME.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    // Drawn at build time, where there may be no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name, the SVG, the output folder and the icon name, then at least one size.
    if (arguments.size() < 5) {
        std::fputs("usage: quorvex-icons ICON.svg OUT_DIR NAME SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "quorvex-icons: %s is not a readable SVG image\n", qPrintable(arguments.at(1)));
        return 1;
    }
    // Sizes are checked one at a time, so a bad size after good ones exits with 2 after the
    // earlier PNGs have been written.
    for (const QString& sizeText : arguments.mid(4)) {
        bool number = false;
        const int size = sizeText.toInt(&number);
        if (!number || size < 1 || size > 1024) {
            std::fprintf(stderr, "quorvex-icons: '%s' is not a size in pixels\n", qPrintable(sizeText));
            return 2;
        }
        // Premultiplied ARGB filled with transparency, so whatever the SVG leaves empty stays
        // see-through; render draws the document over the whole size by size image.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // The painter is ended before saving so the image is no longer being painted on.
        painter.end();
        // For example, OUT_DIR icons and size 48 give icons/48x48/apps; arg(size) fills both %2
        // markers.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        const QString file = folder + u'/' + arguments.at(3) + QStringLiteral(".png");
        // mkpath succeeds when the folder already exists, so running again overwrites the PNG.
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "quorvex-icons: %s could not be written\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
