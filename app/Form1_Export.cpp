// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::Button5Click(QObject*) {}
void TForm1::CornerButton1Click(QObject*) {}
