// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::CheckBox1Change(QObject*) {}
void TForm1::Timer3Timer(QObject*) {}
