/*
 * Keeps each window's placement setting as a dynamic "Position" property and the main form in a
 * function-local QPointer. UpdateFormPosition reads the setting, picks the main form or the owning
 * window as the reference, and moves the form by half the size difference. SetMainForm must have
 * been called before a poMainFormCenter window is placed.
 */
#include "gui/FormHelper.h"

#include <QPointer>
#include <QVariant>

#include "platform/FormatSettings.h"

namespace {

constexpr char kPositionProperty[] = "Position";

QPointer<QWidget>& MainFormRef() {
    // A QPointer reads as null once the main form is destroyed.
    static QPointer<QWidget> mainForm;
    return mainForm;
}

// Ties go to even: reference 401 and own 100 give 150.5, rounded to 150; a larger form gives a
// negative offset, e.g. 100 against 201 gives -50.
int HalfDifference(int reference, int own) {
    return static_cast<int>(RoundHalfEven(static_cast<double>(reference - own) / 2.0));
}

}  // namespace

TFormPosition FormPosition(const QWidget* form) {
    const QVariant v = form != nullptr ? form->property(kPositionProperty) : QVariant();
    // A window that never had a setting reads as poDesigned.
    return v.isValid() ? static_cast<TFormPosition>(v.toInt()) : TFormPosition::poDesigned;
}

void SetFormPosition(QWidget* form, TFormPosition position) {
    if (form != nullptr) form->setProperty(kPositionProperty, static_cast<int>(position));
}

void TFormHelper::SetMainForm(QWidget* form) {
    MainFormRef() = form;
}

QWidget* TFormHelper::MainForm() {
    return MainFormRef().data();
}

void TFormHelper::UpdateFormPosition(QWidget* form) {
    if (form == nullptr) return;
    QWidget* reference = nullptr;
    switch (FormPosition(form)) {
        case TFormPosition::poMainFormCenter:
            reference = MainForm();
            break;
        case TFormPosition::poOwnerFormCenter: {
            QWidget* owner = form->parentWidget();
            // A parent that is only a child widget does not count as a reference.
            if (owner != nullptr && owner->isWindow()) reference = owner;
            break;
        }
        default:
            break;
    }
    // Any other setting, or a missing reference, leaves the form where it is.
    if (reference == nullptr || reference == form) return;

    // Client areas on both sides: the form may not have its frame yet when it is placed.
    const QRect p = reference->geometry();
    const QRect f = form->geometry();
    form->setGeometry(p.x() + HalfDifference(p.width(), f.width()),
                      p.y() + HalfDifference(p.height(), f.height()), f.width(), f.height());
}
