// The export tests' window: an add-on folder in the temporary folder with an encoder list
// (the WAV writer, the real flac, and any fake encoder scripts a test adds), the destination
// dialog driven by a hook, and the run started as the button starts it.
#pragma once

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <map>

#include "app/ExportRun.h"
#include "app/widgets/Shapes.h"
#include "app/widgets/ValueBars.h"
#include "graph_fixtures.h"
#include "tests/common/child_processes.h"

namespace graphtest {

inline const char kList[] =
    "; test list\n"
    "[ENCODERS]\n<WAVE>=WAVE\nflac=FLAC\nghost=Ghost\n\n"
    "[EXTENSION]\n<WAVE>=.wav\nflac=.flac\nghost=.gho\nmissing=.mis\n\n"
    "[PARAMETER-LO]\nflac=-s -f --force-raw-format --endian=little --sign=signed --channels=2 "
    "--bps=16 --sample-rate=<SFREQ> -8 -T TITLE=<TITLE> -T ARTIST=<ARTIST> -o <OUTPUT> -\n\n"
    "[PARAMETER-MD]\nflac=-s -f --force-raw-format --endian=little --sign=signed --channels=2 "
    "--bps=16 --sample-rate=<SFREQ> -5 -T TITLE=<TITLE> -T ARTIST=<ARTIST> -o <OUTPUT> -\n\n"
    "[PARAMETER-HI]\nmissing=-x\n";

using childproc::AdoptOrphans;

class Export : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        addon = Path("addon.mac/");
        ASSERT_TRUE(QDir().mkpath(addon));
        WriteList(kList);
        const QString flac = QStandardPaths::findExecutable("flac");
        ASSERT_FALSE(flac.isEmpty()) << "the flac encoder is not installed (scripts/setup.sh)";
        ASSERT_TRUE(QFile::link(flac, addon + "flac"));
        SetAddonDirOverride(addon);
    }
    void WriteList(const char* text) {
        QFile f(addon + "encoder.inf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Runs the destination dialog, confirming `file` (or cancelling when it is empty).
    QString ChooseDestination(const QString& file) {
        QString offered;
        TSaveDialog::SetExecuteHook([&](QString& name, const QString& filter) {
            offered = filter;
            if (file.isEmpty()) return false;
            name = file;
            return true;
        });
        form->Button2Click(form->Button2);
        // Any later press (from keys during a run) cancels.
        TSaveDialog::SetExecuteHook([](QString&, const QString&) { return false; });
        return offered;
    }
    // Runs the export as the button does, catching what the binding would show.
    void RunExport() {
        try {
            form->Button5Click(form->Button5);
        } catch (const std::exception& e) {
            messages.push_back({QString::fromUtf8(e.what()), TMsgDlgType::mtError});
        }
    }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& m : messages) texts << m.text;
        return texts;
    }
    void ExpectAtRest() {
        EXPECT_TRUE(form->WritingView->isHidden());
        EXPECT_EQ(form->ProgressBar1->value(), 0);
        EXPECT_FALSE(ExportRunning());
    }
    // A fake encoder: a shell script in the add-on folder, chosen by the extension `ext`,
    // started with `tmpl` as its argument template (for every quality).
    void AddScript(const QString& name, const QString& ext, const QString& body,
                   const QString& tmpl = QStringLiteral("<OUTPUT>")) {
        ASSERT_TRUE(childproc::WriteScript(QFile::encodeName(addon + name).toStdString(),
                                           body.toStdString()));
        scripts[name] = {ext, tmpl};
        QByteArray list = "[ENCODERS]\n<WAVE>=WAVE\nflac=FLAC\n";
        QByteArray extensions = "[EXTENSION]\n<WAVE>=.wav\nflac=.flac\n";
        const QByteArray flac =
            "flac=-s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
            "--sample-rate=<SFREQ> -5 -o <OUTPUT> -\n";
        QByteArray parameters[3] = {"[PARAMETER-LO]\n" + flac, "[PARAMETER-MD]\n" + flac,
                                    "[PARAMETER-HI]\n" + flac};
        for (const auto& [n, s] : scripts) {
            list += (n + "=" + n + "\n").toUtf8();
            extensions += (n + "=" + s.first + "\n").toUtf8();
            for (QByteArray& p : parameters) p += (n + "=" + s.second + "\n").toUtf8();
        }
        WriteList((list + extensions + parameters[0] + parameters[1] + parameters[2]).constData());
    }
    // The number a script wrote into a file (a process id); 0 while there is none.
    static pid_t ReadPid(const QString& path) {
        return childproc::ReadPid(QFile::encodeName(path).toStdString());
    }
    // The group and the child that a script noted beside `destination` were started and
    // are gone.
    static void ExpectGroupAndChildGone(const QString& destination) {
        childproc::ExpectGroupAndChildGone(QFile::encodeName(destination).toStdString());
    }
    static QByteArray ReadBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The source's samples as the raw bytes an external encoder receives.
    static QByteArray RawBytes(const std::vector<std::int16_t>& samples) {
        return QByteArray(reinterpret_cast<const char*>(samples.data()),
                          static_cast<qsizetype>(samples.size() * 2));
    }

    QString addon;
    std::map<QString, std::pair<QString, QString>> scripts;
};

}  // namespace graphtest
