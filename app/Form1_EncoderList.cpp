// The destination button: offers the usable encoders of the encoder list as file types, runs
// the save dialog and keeps the destination, the encoder its extension chooses and the
// argument templates of the three qualities for the export.
#include <QLineEdit>

#include "app/EncoderList.h"
#include "app/Form1.h"
#include "app/widgets/FileDialogs.h"
#include "platform/IniFile.h"

void TForm1::Button2Click(QObject* /*Sender*/) {
    EncodeDir = AddonDir();
    const TIniFile list(EncodeDir + QLatin1String(kEncoderListFile));

    // The list is read whole at open: what the dialog offers and what it chooses agree.
    const QStringList extensions = list.ReadSectionValues(QLatin1String(kSectionExtension));
    SaveDialog1->Filter = BuildEncoderFilter(list.ReadSectionValues(QLatin1String(kSectionEncoders)),
                                             extensions, EncodeDir, &EncoderFileExists);
    // A typed extension stays only when it chooses an encoder; any other name ("Vol.2 live",
    // "my.song") takes the chosen type's extension, as a name without one does.
    SaveDialog1->KeepsExtension = [extensions](const QString& name) {
        return !ChooseEncoderByExtension(extensions, name).isEmpty();
    };
    if (!SaveDialog1->Execute()) return;

    Edit2->setText(SaveDialog1->FileName);
    for (QStringList* templates : Encoders) templates->clear();
    EncodeProgram.clear();

    for (int i = 0; i < 3; ++i) {
        *Encoders[i] = list.ReadSectionValues(QLatin1String(kSectionParameter[i]));
    }
    EncodeProgram = ChooseEncoderByExtension(extensions, SaveDialog1->FileName);
}
