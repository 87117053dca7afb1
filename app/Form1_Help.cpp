// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::Button7Click(QObject*) {}
void TForm1::Button6Click(QObject*) {}
void TForm1::VersionLabelClick(QObject*) {}
void TForm1::VersionLabelMouseEnter(QObject*) {}
void TForm1::VersionLabelMouseLeave(QObject*) {}
