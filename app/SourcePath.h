// The file that the text of the source box names. Pure apart from the file-existence test and
// the home folder; UI thread.
#pragma once

#include <QString>

// Text that names an existing entry as it stands is that path. Otherwise blanks and line
// breaks around it are dropped (as a paste brings them), then one pair of quotes around it
// ("..." or '...'), and a leading "~" is the home folder ("~/Music/a.wav").
QString SourcePath(const QString& text);

// `path` with a leading "~" ("~" alone or "~/...") as the home folder; otherwise as it is.
QString WithHomeFolder(const QString& path);
