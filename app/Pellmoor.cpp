#include "app/Pellmoor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "app/Form1.h"
#include "gui/Guard.h"
#include "gui/QtTranslations.h"
#include "platform/HttpClient.h"

namespace {
// SIGINT and SIGTERM close the main window like its close button does (settings written,
// audio stopped before anything is released), reporting a failure on the standard error. The handler ends a message send in flight,
// which would otherwise hold the event loop until its reply or time-out, and writes a byte;
// the event loop reads it.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    THttpClient::AbortAll();
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &byte, 1);
}

void InstallTerminationSignals(TForm1& form, QObject* owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&form] {
        char byte;
        [[maybe_unused]] const auto n = ::read(gSignalPipe[0], &byte, 1);
        // The window's close handler, called here rather than through the window, where a
        // failure (the settings not written) would be shown in a dialog that keeps the
        // program waiting for an answer nobody is there to give; it goes to the standard
        // error instead, and the exit status says so. The close that follows finds the work
        // done.
        int status = 0;
        try {
            form.FormClose(&form);
        } catch (...) {
            std::fprintf(stderr, "%s\n", CurrentExceptionText().toLocal8Bit().constData());
            status = 1;
        }
        form.close();
        // exit(), not quit(): quit() asks every window to close first, and a modal dialog that
        // refuses (the version dialog closes only through its button) would keep the process
        // alive after the window has already shut the audio down. exit() also ends the event
        // loop of any dialog open at the time.
        QCoreApplication::exit(status);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}
}  // namespace

int Pellmoor(int& argc, char** argv) {
    // The title is set before Qt starts.
    QCoreApplication::setApplicationName(QStringLiteral("Tamberlo (OSX)"));
    QApplication app(argc, argv);
    // Qt's own dialogs and buttons in the user's language, before any of them can appear.
    InstallQtTranslations(app);

    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("VL PGothic"), QStringLiteral("VL Gothic")});
    QApplication::setFont(font);

    TForm1 form;
    InstallTerminationSignals(form, &app);
    // A quit that does not come through the window (a session ending, a quit request) still
    // runs the close handler before the window and its objects go.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&form] {
        if (!form.Closing) form.close();
    });
    form.show();
    return app.exec();
}

int main(int argc, char** argv) {
    return Pellmoor(argc, argv);
}
