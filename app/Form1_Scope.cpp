// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::PaintBox1Paint(QObject*, QPainter&) {}
void TForm1::Timer1Timer(QObject*) {}
