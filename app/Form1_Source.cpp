// Placeholder bodies; this file's handlers are written separately.
#include "app/Form1.h"

void TForm1::Button1Click(QObject*) {}
void TForm1::Edit1DragEnter(QObject*, const QStringList&) {}
void TForm1::Edit1DragOver(QObject*, const QStringList&, bool&) {}
void TForm1::Edit1DragDrop(QObject*, const QStringList&) {}
