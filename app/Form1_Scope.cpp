// The stereo scope's paint and repaint handlers (the feeder and the drawing are in Scope.cpp).
#include <QTimer>

#include "app/Form1.h"
#include "app/Scope.h"
#include "app/widgets/PaintBox.h"

void TForm1::PaintBox1Paint(QObject* /*Sender*/, QPainter& Canvas) {
    // Once the close has released the scope's stream and lock, only the empty scope is drawn.
    TMemoryStream* stream = Closing ? nullptr : LisaStream;
    std::mutex* lock = Closing ? nullptr : LisaLock;
    DrawScope(Canvas, PaintBox1->width(), PaintBox1->Tag, ScopeTrace, Timer1->interval(),
              kScopeHoldMs, stream, lock);
}

void TForm1::Timer1Timer(QObject* /*Sender*/) {
    PaintBox1->update();
}
