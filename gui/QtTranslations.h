// Qt's own texts (the file dialogs, the overwrite question, the standard buttons Yes, No, OK,
// Cancel) in the user's language, as the rest of the program speaks Japanese.
// UI thread only.
#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

// Loads Qt's translation of its own texts for `locale` from Qt's translations folder and
// installs it into `app`, which owns it. Call it before the first window is created. Returns
// the installed translator, or null, changing nothing, when Qt has no translation for the
// locale (English then stays, as Qt's texts are written in it) or its translations are not
// installed.
QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());
