// Draws the main window's pictures into resources/main/. Run it once after changing a
// picture and commit the PNGs; the build only compiles the PNGs in.
//   g++ -std=c++20 -fPIC make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mp
//   QT_QPA_PLATFORM=offscreen /tmp/mp resources/main
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// Output folder, set by main before any picture is drawn; Save joins it with the name and ".png".
QString dir;

// Premultiplied ARGB filled with transparent, so every pixel a picture leaves undrawn stays
// see-through in the saved PNG.
QImage Blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void Save(const QImage& img, const char* name) {
    img.save(dir + "/" + name + ".png");
}

// Families are tried in list order; a pixel size keeps the text the same in the PNG whatever the
// dots per inch.
QFont Font(int px, bool bold) {
    QFont f;
    f.setFamilies({"VL PGothic", "VL Gothic"});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void Banner() {
    QImage img = Blank(523, 60);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 523, 60);
    // Light towards the right end, where the version link and the two small buttons lie.
    g.setColorAt(0, QColor(0xC9, 0xE0, 0xEE));
    g.setColorAt(0.6, QColor(0xF2, 0xF7, 0xFA));
    g.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(img.rect(), g);
    // A wave, fading out to the right.
    for (int k = 0; k < 3; ++k) {
        QPainterPath wave;
        for (int x = 0; x <= 523; x += 2) {
            // Each line is fainter, flatter and longer in period than the last: k = 0 has
            // amplitude 9, period 2π·18 ≈ 113 px and alpha 110; k = 2 has amplitude 3, period
            // about 201 px and alpha 50. The exp(−x/380) term cuts each swing to about a quarter
            // at x = 523.
            const double y =
                38 + (9 - 3 * k) * std::sin(x / (18.0 + 7 * k) + k) * std::exp(-x / 380.0);
            if (x == 0)
                wave.moveTo(x, y);
            else
                wave.lineTo(x, y);
        }
        p.setPen(QPen(QColor(0x1F, 0x6E, 0x8C, 110 - 30 * k), 1.6));
        p.drawPath(wave);
    }
    p.setPen(QColor(0x1B, 0x2A, 0x49));
    p.setFont(Font(28, true));
    p.drawText(QRect(14, 4, 300, 36), Qt::AlignLeft | Qt::AlignVCenter, "Tamberlo");
    p.setFont(Font(12, false));
    p.setPen(QColor(0x2F, 0x4F, 0x6F));
    p.drawText(QRect(16, 38, 320, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("ボーカルリデュース・プレイヤー"));
    Save(img, "Image6");
}

// A rounded label filling the w by h image, with centred bold white text; the half-pixel inset
// keeps the antialiased edge inside the image.
void Tag(const char* name, const QString& text, int w, int h, QColor c) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    p.setPen(Qt::white);
    p.setFont(Font(12, true));
    p.drawText(img.rect(), Qt::AlignCenter, text);
    Save(img, name);
}

void GroupTitle() {
    QImage img = Blank(145, 17);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x6E, 0x8C));
    // The disc spans 2 to 15, centre 8.5; the triangle's points at y 5, 8.5 and 12 centre it on
    // that row, and the text starts at x 20, clear of the disc.
    p.drawEllipse(QRectF(2, 2, 13, 13));
    p.setBrush(Qt::white);
    QPolygonF tri;
    tri << QPointF(6.5, 5) << QPointF(12, 8.5) << QPointF(6.5, 12);
    p.drawPolygon(tri);
    p.setPen(QColor(0x1B, 0x2A, 0x49));
    p.setFont(Font(12, true));
    p.drawText(QRect(20, 0, 125, 17), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("プレイヤー"));
    Save(img, "Image3");
}

void Play() {
    QImage img = Blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x8B, 0x57));
    QPolygonF tri;
    // The tip is at (21, 12) and the base runs from y 3 to 21, centred on the middle row of the
    // 24-pixel image.
    tri << QPointF(6, 3) << QPointF(21, 12) << QPointF(6, 21);
    p.drawPolygon(tri);
    Save(img, "Image4");
}

void Pause() {
    QImage img = Blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x4A, 0x6A));
    // Two bars 5 wide with a 4-pixel gap span x 5 to 19, centred on 12.
    p.drawRoundedRect(QRectF(5, 4, 5, 16), 1, 1);
    p.drawRoundedRect(QRectF(14, 4, 5, 16), 1, 1);
    Save(img, "Image5");
}

void Bubble() {
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1F, 0x6E, 0x8C), 1.2));
    p.setBrush(QColor(0xE8, 0xF4, 0xF8));
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1.5, 14, 10), 3, 3);
    QPainterPath tail;
    tail.moveTo(4, 10);
    tail.lineTo(3.5, 14.5);
    tail.lineTo(8, 10.5);
    // Uniting gives one outline, so no border is drawn across the join; the tail starts at y 10,
    // inside the box, which ends at 11.5.
    path = path.united(tail);
    p.drawPath(path);
    Save(img, "Image7");
}

void Help() {
    QImage img = Blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x6E, 0x8C));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setPen(Qt::white);
    p.setFont(Font(15, true));
    p.drawText(QRect(2, 2, 20, 20), Qt::AlignCenter, "?");
    Save(img, "Image8");
}

void Abort() {
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0x39, 0x2B));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::white);
    // The 6-pixel square spans 5 to 11 and is centred on 8, the disc's centre (0.5 + 15 / 2).
    p.drawRect(QRectF(5, 5, 6, 6));
    Save(img, "Image9");
}

void Export() {
    QImage img = Blank(39, 43);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A sheet with a folded corner and an arrow going into it.
    QPainterPath sheet;
    // The outline cuts the top-right corner from (25, 4) to (32, 11); the two lines after the fill
    // draw the fold's inner edges.
    sheet.moveTo(8, 4);
    sheet.lineTo(25, 4);
    sheet.lineTo(32, 11);
    sheet.lineTo(32, 39);
    sheet.lineTo(8, 39);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x3A, 0x4A, 0x6A), 1.4));
    p.setBrush(QColor(0xF4, 0xF8, 0xFB));
    p.drawPath(sheet);
    p.drawLine(QPointF(25, 4), QPointF(25, 11));
    p.drawLine(QPointF(25, 11), QPointF(32, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD3, 0x6B, 0x1E));
    QPolygonF arrow;
    // Shaft x 17 to 23 and head x 12 to 28 both centre on x 20, the sheet's middle between 8 and
    // 32; the tip reaches y 32.
    arrow << QPointF(17, 14) << QPointF(23, 14) << QPointF(23, 23) << QPointF(28, 23)
          << QPointF(20, 32) << QPointF(12, 23) << QPointF(17, 23);
    p.drawPolygon(arrow);
    p.setPen(QColor(0x3A, 0x4A, 0x6A));
    p.setFont(Font(8, true));
    p.drawText(QRect(8, 31, 24, 8), Qt::AlignCenter, "OUT");
    Save(img, "Image10");
}
}  // namespace

int main(int argc, char** argv) {
    // A QGuiApplication must exist before fonts and text can be drawn; with no argument the
    // pictures go to the current folder.
    QGuiApplication app(argc, argv);
    dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    Banner();
    Tag("Image1", QString::fromUtf8("入力ファイル"), 76, 20, QColor(0x1F, 0x6E, 0x8C));
    Tag("Image2", QString::fromUtf8("保存先"), 76, 20, QColor(0xD3, 0x6B, 0x1E));
    GroupTitle();
    Play();
    Pause();
    Bubble();
    Help();
    Abort();
    Export();
    return 0;
}
