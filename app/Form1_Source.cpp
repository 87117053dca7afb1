// Choosing the source file: the open dialog, or a file dropped on the banner or the path box.
// Either stops the tempo stream, so that the next Play opens the new file.
#include "app/Form1.h"
#include "app/widgets/DropTargets.h"
#include "app/widgets/FileDialogs.h"

void TForm1::Button1Click(QObject* /*Sender*/) {
    if (!OpenDialog1->Execute()) return;
    Edit1->setText(OpenDialog1->FileName);
    BASS_ChannelStop(dwFxStream);
}

void TForm1::Edit1DragEnter(QObject* /*Sender*/, const QStringList& /*Files*/) {
    sDropPath.clear();
}

void TForm1::Edit1DragOver(QObject* /*Sender*/, const QStringList& Files, bool& Accept) {
    if (!Files.isEmpty() && !Files.first().isEmpty()) sDropPath = Files.first();
    if (!sDropPath.isEmpty()) Accept = true;
}

void TForm1::Edit1DragDrop(QObject* /*Sender*/, const QStringList& /*Files*/) {
    Edit1->setText(sDropPath);
    BASS_ChannelStop(dwFxStream);
}
