// The encoder list "encoder.inf" of the add-on folder: which encoders the destination dialog
// offers and which one a destination's extension chooses. The functions work on the sections'
// "key=value" lines as the INI reader gives them, in file order. UI thread (they are pure
// apart from the file-existence test the caller passes in).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Section and file names of the encoder list.
inline constexpr char kEncoderListFile[] = "encoder.inf";
inline constexpr char kAddonFolder[] = "addon.mac/";
inline constexpr char kSectionEncoders[] = "ENCODERS";
inline constexpr char kSectionExtension[] = "EXTENSION";
inline constexpr char kSectionParameter[3][16] = {"PARAMETER-LO", "PARAMETER-MD", "PARAMETER-HI"};
// The pseudo-encoder for which the audio layer writes a WAV file itself.
inline constexpr char kWaveEncoder[] = "<WAVE>";

// The add-on folder with a trailing "/": the executable's folder followed by "addon.mac/".
// Tests point it elsewhere with SetAddonDirOverride (an empty text restores the default).
QString AddonDir();
void SetAddonDirOverride(const QString& dir);

// The save dialog's filter: "description (*.ext)|*.ext|" for each "ENCODERS" entry in order
// that has a non-empty name and an extension in "EXTENSION" and that is either a name
// beginning with "<" or a program file that exists in encodeDir. Empty when none qualifies.
QString BuildEncoderFilter(const QStringList& encoders, const QStringList& extensions,
                           const QString& encodeDir,
                           const std::function<bool(const QString& path)>& fileExists);

// The extension of a file name: from its last "." to the end, dot included; empty when the
// name (the part after the last "/") has no dot.
QString FileExtension(const QString& fileName);

// The key of the first "EXTENSION" entry whose value equals the file name's extension,
// ignoring the case of ASCII letters; empty when none does.
QString ChooseEncoderByExtension(const QStringList& extensions, const QString& fileName);

// True when the two texts are equal after folding ASCII letters to one case (other characters
// must match exactly).
bool SameTextAscii(const QString& a, const QString& b);

// A file test that follows symbolic links and accepts any existing entry but a directory.
bool EncoderFileExists(const QString& path);
