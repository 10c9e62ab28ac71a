// Paints the dialogs' button and banner images into a folder:
//   MakeButtonImages OUTPUT_FOLDER
// The PNGs in dialog/resources/ were made with it (target tonquil_button_images;
// run it again after changing a recipe and commit the results).
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kInk(52, 58, 66);       // passive text
const QColor kActive(0, 104, 190);   // text under the pointer
const QColor kNew(214, 48, 38);      // the new-version badge

QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QFont Font(double px, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(int(px));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// A round badge with a glyph and a caption beside it.
QImage Labelled(int w, int h, const QString& glyph, const QString& caption, QColor color, bool badge) {
    QImage img = Canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int d = h - 4;
    const QRectF circle(2, 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(circle);
    p.setPen(Qt::white);
    p.setFont(Font(d * 0.72, true));
    p.drawText(circle, Qt::AlignCenter, glyph);
    p.setPen(color);
    p.setFont(Font(h * 0.6, false));
    p.drawText(QRectF(d + 7, 0, w - d - 7, h), Qt::AlignVCenter | Qt::AlignLeft, caption);
    if (badge) {
        const QRectF dot(w - 12, 1, 10, 10);
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(kNew);
        p.drawEllipse(dot);
    }
    return img;
}

// A text link with an underline that shows under the pointer.
QImage Link(int w, int h, const QString& caption, QColor color, bool underline) {
    QImage img = Canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = Font(h * 0.72, false);
    f.setUnderline(underline);
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, caption);
    return img;
}

// The light-direction picker's picture: an opaque RGB square laid over its
// sphere, centre on centre; a shaded globe with a grid of meridians and
// parallels, so that the sphere's turn and the light's highlight both read.
QImage Globe(int size) {
    QImage img(size, size, QImage::Format_RGB888);
    img.fill(QColor(196, 200, 206));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    const double r = size / 2.0 - 0.5;
    QRadialGradient g(c, r);
    g.setColorAt(0.0, QColor(226, 232, 240));
    g.setColorAt(0.7, QColor(170, 186, 206));
    g.setColorAt(1.0, QColor(96, 112, 136));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(70, 104, 150), 1.0));
    // Meridians: ellipses through the poles; parallels: horizontal chords.
    for (int i = 1; i < 4; ++i) {
        const double rx = r * std::cos(i * 3.14159265 / 8.0);
        p.drawEllipse(c, rx, r);
    }
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    for (int i = -2; i <= 2; ++i) {
        const double y = r * std::sin(i * 3.14159265 / 6.0);
        const double half = std::sqrt(std::max(0.0, r * r - y * y));
        p.drawLine(QPointF(c.x() - half, c.y() + y), QPointF(c.x() + half, c.y() + y));
    }
    p.setPen(QPen(QColor(60, 74, 96), 1.0));
    p.drawEllipse(c, r, r);
    return img;
}

// The banner tile: a soft vertical gradient with a hairline at the bottom.
QImage BannerTile(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, QColor(72, 84, 100));
    g.setColorAt(1.0, QColor(38, 46, 58));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(110, 170, 230));
    p.drawLine(0, h - 1, w, h - 1);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeButtonImages OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::fprintf(stderr, "MakeButtonImages: no folder %s\n", argv[1]);
        return 1;
    }
    struct Item {
        const char* name;
        std::function<QImage()> make;
    };
    const Item items[] = {
        {"help_passive", [] { return Labelled(64, 18, "?", "Help", kInk, false); }},
        {"help_active", [] { return Labelled(64, 18, "?", "Help", kActive, false); }},
        {"quorvex_passive", [] { return Labelled(76, 18, "i", "About", kInk, false); }},
        {"quorvex_active", [] { return Labelled(76, 18, "i", "About", kActive, false); }},
        {"quorvex_passive_new", [] { return Labelled(76, 18, "i", "About", kInk, true); }},
        {"quorvex_active_new", [] { return Labelled(76, 18, "i", "About", kActive, true); }},
        {"QX_passive", [] { return Link(118, 15, "More from Kestrova", kInk, false); }},
        {"QX_active", [] { return Link(118, 15, "More from Kestrova", kActive, true); }},
        {"blick", [] { return Globe(72); }},
        {"banner_middle", [] { return BannerTile(16, 40); }},
    };
    for (const Item& it : items) {
        const QString path = out.filePath(QString::fromLatin1(it.name) + ".png");
        if (!it.make().save(path, "PNG")) {
            std::fprintf(stderr, "MakeButtonImages: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return 0;
}
