// INI files held wholly in memory: the settings file beside the executable and the encoder
// list of the add-on folder.
//
// Reading: the whole file is read when the object is made (a missing file reads as a file
// without sections). A byte order mark names the text's form, UTF-8 or UTF-16; without one
// the text is UTF-8, and text that is not UTF-8 is kept byte for byte. UTF-16 is read for all
// its whole code units, whatever they hold; a stray last byte after them is no text and is
// dropped. Each line is trimmed of blanks; empty lines and lines beginning with ";" are
// dropped; "[name]" opens a section; inside a section a line is split at its first "=" into a
// key and a value, both trimmed; lines before the first section are dropped. Section names
// and keys compare without regard to letter case; when a name occurs twice, the first wins.
//
// Writing: every change stays in memory until UpdateFile(), which writes the whole file in one
// piece, in the form it came in: each section as its "[name]" line, its lines in order and
// exactly one empty line. Sections and keys the program does not know survive; comments and
// blank lines do not. A key already present is updated in place, a new key goes to the end of
// its section, a new section to the end of the file.
//
// Threads: no locking; one object is used by one thread at a time (the UI thread in practice).
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    // What the object is for: reading the file, or updating it (read, changed, written back).
    // A file that cannot be read cannot be updated either: the write would replace what was
    // not read (a named pipe by a plain file), so it is refused as a file that cannot be
    // written.
    enum class Use { kRead, kUpdate };

    // Loads `fileName` when it exists. Throws std::runtime_error (message in Japanese, with the
    // path and the reason; for kUpdate it says the file cannot be written) when the file
    // exists but cannot be read or is no plain file (a folder, a named pipe, a device).
    explicit TIniFile(QString fileName, Use use = Use::kRead);

    const QString& FileName() const { return fileName_; }

    // Section names in file order.
    QStringList ReadSections() const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;

    // Keys of a section in file order (an empty key counts as a key); empty when the section
    // is missing.
    QStringList ReadSection(const QString& section) const;
    // "key=value" lines of a section in file order.
    QStringList ReadSectionValues(const QString& section) const;

    // The value's text, or `def` when the key is missing (a present, empty value reads as "").
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X" (up to eight digits, taken
    // as the 32-bit pattern); anything else, or out of range, reads as `def`.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    // A number as FloatToStr writes it, with the current locale's decimal separator, a point
    // or a comma (see TryStrToFloatAnySeparator), so that a file written under another locale
    // keeps its values; otherwise `def`.
    double ReadFloat(const QString& section, const QString& ident, double def) const;
    // Read as an integer: any value but 0 is true; not an integer reads as `def`.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    // Throw std::invalid_argument for a name or value that the file could not hold (a line
    // break, a "=" in a key, a key beginning with ";", brackets in a section name).
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteFloat(const QString& section, const QString& ident, double value);  // FloatToStr
    void WriteBool(const QString& section, const QString& ident, bool value);     // "1" / "0"

    // The text UpdateFile() writes.
    QString Text() const;

    // Writes the whole file in one piece (through a temporary file where the folder allows it).
    // Throws std::runtime_error with the path and the reason when it cannot be written.
    void UpdateFile() const;

private:
    struct Line {
        bool isEntry = true;  // false: a line without "=", kept as it stands
        QString key;
        QString value;  // for a non-entry line: the whole line
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    const Section* FindSection(const QString& section) const;
    Section* FindSection(const QString& section);
    static const Line* FindLine(const Section& s, const QString& ident);
    void Parse(const QString& text);

    struct TextForm {
        QByteArrayView bom;
        QStringConverter::Encoding encoding;
    };
    static const TextForm kForms[4];
    static constexpr int kPlainUtf8 = 3;  // the form of a new file

    QString fileName_;
    std::vector<Section> sections_;
    const TextForm* form_ = &kForms[kPlainUtf8];  // the form the file came in, written again
    // The text was not UTF-8: it is written back byte for byte as it came.
    bool bytes_ = false;
};

// The same reader and writer under the name used where the whole-file behaviour matters.
using TMemIniFile = TIniFile;
