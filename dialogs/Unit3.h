// The version dialog: the program's version over a background picture and a link to the
// maker's web site. Created for one showing with the main window as owner, shown modally and
// released afterwards; it closes only through Button6 (no title-bar buttons, Escape ignored).
// UI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class TShapeRectangle;
class TSiteLinkLabel;
namespace Ui {
class TVersionDlg;
}

class TVersionDlg : public QDialog {
    Q_OBJECT
public:
    // The modal result of Button6: the close result.
    static constexpr int kModalResultClose = 8;

    explicit TVersionDlg(QWidget* owner);
    ~TVersionDlg() override;

    // Handlers (public so that tests call them); none reads more of its sender than a label.
    void FormCreate(QObject* Sender = nullptr);
    void Label3Click(QObject* Sender = nullptr);
    void Label3MouseEnter(QObject* Sender = nullptr);
    void Label3MouseLeave(QObject* Sender = nullptr);

    // Controls, in the order of the layout (later ones lie above earlier ones).
    QLabel* Image1 = nullptr;
    TShapeRectangle* Rectangle1 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TSiteLinkLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<Ui::TVersionDlg> ui_;
};

// The dialog of the latest showing; cleared by itself once the dialog is destroyed.
extern QPointer<TVersionDlg> VersionDlg;
