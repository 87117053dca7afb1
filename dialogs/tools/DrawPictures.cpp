// Draws the pictures of the auxiliary windows into the folder given as the first argument.
// Run by hand when a picture changes (target tamberlo_draw_dialog_pictures); the PNGs are kept
// in resources/dialogs/ and compiled into the program.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

bool Save(const QImage& img, const QString& dir, const char* name) {
    const QString path = dir + "/" + name;
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The version dialog's background: a pale sky, a stereo waveform whose middle band is lifted
// out, and the product name.
QImage Background() {
    QImage img(454, 280, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 280);
    sky.setColorAt(0.0, QColor(0xF4, 0xF9, 0xFF));
    sky.setColorAt(1.0, QColor(0xD6, 0xE8, 0xF7));
    p.fillRect(img.rect(), sky);

    QRadialGradient glow(360, 110, 150);
    glow.setColorAt(0.0, QColor(255, 255, 255, 200));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(img.rect(), glow);

    // Two channels as mirrored traces; the band around the centre line stays empty.
    for (int ch = 0; ch < 2; ++ch) {
        QPainterPath path;
        const double sign = ch == 0 ? -1.0 : 1.0;
        for (int x = 250; x <= 440; ++x) {
            const double t = (x - 250) / 190.0;
            const double env = std::sin(t * M_PI);
            const double a = 14 + 34 * env * (0.6 + 0.4 * std::sin(x * 0.21) * std::cos(x * 0.053));
            const double y = 112 + sign * (10 + std::fabs(a * std::sin(x * 0.37)));
            if (x == 250)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        p.setPen(QPen(ch == 0 ? QColor(0x3A, 0x7B, 0xC8) : QColor(0x5F, 0xB3, 0xA8), 1.6));
        p.drawPath(path);
    }
    p.setPen(QPen(QColor(0xE0, 0x6C, 0x75, 160), 1.0, Qt::DashLine));
    p.drawLine(250, 112, 440, 112);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(38);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0x1F, 0x3C, 0x66));
    p.drawText(QRect(22, 18, 260, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tamberlo"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(11);
    p.setFont(sub);
    p.setPen(QColor(0x4A, 0x66, 0x8C));
    p.drawText(QRect(26, 58, 260, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("vocal reduction player"));

    // A soft floor under the buttons.
    p.fillRect(QRect(0, 196, 454, 84), QColor(255, 255, 255, 90));
    return img;
}

// A paper plane for "send".
QImage SendIcon() {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plane;
    plane.moveTo(1.5, 7.5);
    plane.lineTo(14.5, 1.5);
    plane.lineTo(10.5, 14.5);
    plane.lineTo(7.5, 9.0);
    plane.closeSubpath();
    p.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x9C, 0xC8, 0xF2));
    p.drawPath(plane);
    p.drawLine(QPointF(7.5, 9.0), QPointF(14.5, 1.5));
    return img;
}

// A cross for "close".
QImage CloseIcon() {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xF3, 0xD3, 0xD3));
    p.setPen(QPen(QColor(0xB0, 0x3A, 0x3A), 1.0));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(QColor(0xB0, 0x3A, 0x3A), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const bool ok = Save(Background(), dir, "version_background.png") &&
                    Save(SendIcon(), dir, "send.png") && Save(CloseIcon(), dir, "close.png");
    return ok ? 0 : 1;
}
