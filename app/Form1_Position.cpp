// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::Timer2Timer(QObject*) {}
void TForm1::TrackPositionChange(QObject*) {}
