// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::ProcessingButtonClick(QObject*) {}
void TForm1::Button4Click(QObject*) {}
