// A main window on the offscreen platform with its settings file in a fresh temporary folder,
// and message dialogs caught instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/Form1.h"
#include "gui/MessageDlg.h"
#include "tests/common/params_reset.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Each test starts like a fresh program: the parameter record all zero.
        ZeroVRParams();
        TForm1::SetSettingsPathOverride(SettingsFile());
        SetMessageDlgHook([this](const QString& msg, TMsgDlgType, unsigned) {
            messages << msg;
            return unsigned{mbOK};
        });
    }
    void TearDown() override {
        form.reset();
        TForm1::SetSettingsPathOverride(QString());
        SetMessageDlgHook({});
    }

    QString SettingsFile() const { return dir.filePath(QStringLiteral("Tamberlo.ini")); }

    void WriteSettings(const QByteArray& text) {
        QFile f(SettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QString ReadSettings() const {
        QFile f(SettingsFile());
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }

    TForm1& Open() {
        form = std::make_unique<TForm1>();
        return *form;
    }
    // Closes the window as its close button does (the settings are written) and releases it.
    void CloseAndRelease() {
        if (form) form->close();
        form.reset();
    }

    QTemporaryDir dir;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};
