#include "gui/AccessibleText.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Offsets from a screen reader may lie anywhere; this puts one into [0, count].
int ClampOffset(int offset, int count) {
    return std::clamp(offset, 0, count);
}

// The word or sentence around `offset`, found as Qt's own lookup finds it, but ending at the
// end of the text. Qt's lookup walks towards the end until it meets the start or end of an
// item and never stops when there is none before the end: a word asked for at the end of
// a box, or in a path without spaces, held the UI thread for good. Other boundaries (a
// character, a line, the whole text) are Qt's.
QString TextAtOffset(const QAccessibleTextInterface& iface, int offset,
                     QAccessible::TextBoundaryType boundary, int* start, int* end) {
    QTextBoundaryFinder::BoundaryType type;
    if (boundary == QAccessible::WordBoundary) {
        type = QTextBoundaryFinder::Word;
    } else if (boundary == QAccessible::SentenceBoundary) {
        type = QTextBoundaryFinder::Sentence;
    } else {
        return iface.QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
    }
    *start = *end = -1;
    const QString text = iface.text(0, iface.characterCount());
    const int length = static_cast<int>(text.size());
    if (offset == -1) offset = length;  // Qt's "at the end"
    if (text.isEmpty() || offset < 0 || offset > length) return QString();

    const auto item = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset);
    int from = offset;
    while (from > 0 && !(finder.boundaryReasons() & item))
        from = std::max(0, static_cast<int>(finder.toPreviousBoundary()));
    finder.setPosition(from);
    int to = from;
    for (;;) {
        to = static_cast<int>(finder.toNextBoundary());
        if (to < 0 || to >= length) {
            to = length;
            break;
        }
        if (finder.boundaryReasons() & item) break;
    }
    *start = from;
    *end = to;
    return text.mid(from, to - from);
}

// What both kinds of text box share: the text interface, the editing one only while the box
// may be edited, and word and sentence lookups that stay within the text.
template <class Box>
class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit TextBoxAccessible(Box* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface && !Edit()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = Edit()->isReadOnly();
        s.editable = !s.readOnly;
        s.selectableText = true;
        return s;
    }

    void addSelection(int start, int end) override { setSelection(0, start, end); }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        return TextAtOffset(*this, offset, boundary, start, end);
    }

protected:
    Box* Edit() const { return static_cast<Box*>(widget()); }
};

// A one-line box. A read-only one reports read-only and not editable and offers nothing to
// type with; text requests are answered within the text.
class LineEditAccessible : public TextBoxAccessible<QLineEdit> {
public:
    explicit LineEditAccessible(QLineEdit* edit) : TextBoxAccessible(edit) {}

    QString text(QAccessible::Text t) const override {
        QString s;
        if (t == QAccessible::Value) s = Text();
        if (s.isEmpty()) s = QAccessibleWidget::text(t);
        if (s.isEmpty() && t == QAccessible::Description) s = Edit()->placeholderText();
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State s = TextBoxAccessible::state();
        s.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
        return s;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !Edit()->hasSelectedText()) return;
        *start = Edit()->selectionStart();
        *end = *start + static_cast<int>(Edit()->selectionLength());
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void removeSelection(int index) override {
        if (index == 0) Edit()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        const int n = static_cast<int>(Edit()->text().size());
        start = ClampOffset(start, n);
        Edit()->setSelection(start, ClampOffset(end, n) - start);
    }

    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override {
        Edit()->setCursorPosition(ClampOffset(position, static_cast<int>(Edit()->text().size())));
    }

    QString text(int start, int end) const override {
        const QString all = Text();
        const int n = static_cast<int>(all.size());
        start = ClampOffset(start, n);
        end = std::max(start, ClampOffset(end, n));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Text().size()); }

    QRect characterRect(int offset) const override {
        const QString ch = text(offset, offset + 1);
        if (ch.isEmpty()) return QRect();
        // The cursor's rectangle carries the box's margins and its scrolling; the character
        // lies as far from the cursor as the text between them is wide.
        const QFontMetrics fm(Edit()->font());
        const QString all = Text();
        const QRect cursor = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.x() + fm.horizontalAdvance(all.left(offset)) -
                      fm.horizontalAdvance(all.left(Edit()->cursorPosition()));
        QRect r(x, cursor.y(), fm.horizontalAdvance(ch), fm.height());
        r.moveTo(Edit()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        setCursorPosition(end);
        setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = ClampOffset(offset, characterCount());
        return QString();
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        const int n = static_cast<int>(Edit()->text().size());
        start = ClampOffset(start, n);
        end = std::max(start, ClampOffset(end, n));
        Edit()->setText(Edit()->text().replace(start, end - start, text));
    }

private:
    // What may be read out: nothing of a hidden (password) text.
    QString Text() const {
        return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : QString();
    }
};

// A multi-line plain-text box, read-only or not, whose text requests never reach outside its
// text.
class PlainTextEditAccessible : public TextBoxAccessible<QPlainTextEdit> {
public:
    explicit PlainTextEditAccessible(QPlainTextEdit* edit) : TextBoxAccessible(edit) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Edit()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = TextBoxAccessible::state();
        s.multiLine = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const QTextCursor c = Edit()->textCursor();
        if (index != 0 || !c.hasSelection()) return;
        *start = c.selectionStart();
        *end = c.selectionEnd();
    }
    int selectionCount() const override { return Edit()->textCursor().hasSelection() ? 1 : 0; }
    void removeSelection(int index) override {
        if (index != 0) return;
        QTextCursor c = Edit()->textCursor();
        c.clearSelection();
        Edit()->setTextCursor(c);
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) Edit()->setTextCursor(Span(start, end));
    }

    int cursorPosition() const override { return Edit()->textCursor().position(); }
    void setCursorPosition(int position) override { Edit()->setTextCursor(At(position)); }

    QString text(int start, int end) const override {
        // Positions and the plain text's characters correspond one to one (a line break is
        // one position), so the text is cut from the plain text.
        const int n = characterCount();
        start = ClampOffset(start, n);
        end = std::max(start, ClampOffset(end, n));
        return Edit()->toPlainText().mid(start, end - start);
    }
    int characterCount() const override {
        // The document counts the paragraph separator after its last line as well.
        return std::max(0, Edit()->document()->characterCount() - 1);
    }

    QRect characterRect(int offset) const override {
        const QString ch = text(offset, offset + 1);
        if (ch.isEmpty()) return QRect();
        QRect r = Edit()->cursorRect(At(offset));
        r.setWidth(QFontMetrics(Edit()->font()).horizontalAdvance(ch));
        r.moveTo(Edit()->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->cursorForPosition(Edit()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int start, int) override {
        // Brings the line of the start into view without moving the user's cursor.
        const QTextBlock block = Edit()->document()->findBlock(At(start).position());
        Edit()->verticalScrollBar()->setValue(block.firstLineNumber());
    }
    QString attributes(int, int* start, int* end) const override {
        // Plain text: one run in one font.
        *start = 0;
        *end = characterCount();
        return QString();
    }

    void deleteText(int start, int end) override { Span(start, end).removeSelectedText(); }
    void insertText(int offset, const QString& text) override { At(offset).insertText(text); }
    void replaceText(int start, int end, const QString& text) override {
        Span(start, end).insertText(text);
    }

private:
    QTextCursor At(int offset) const {
        QTextCursor c(Edit()->document());
        c.setPosition(ClampOffset(offset, characterCount()));
        return c;
    }
    QTextCursor Span(int start, int end) const {
        QTextCursor c = At(start);
        c.setPosition(ClampOffset(end, characterCount()), QTextCursor::KeepAnchor);
        return c;
    }
};

// Asked for every class of an object from the most derived one up, before Qt's own
// descriptions of its widgets.
QAccessibleInterface* TextBoxFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLineEdit")) {
        auto* edit = qobject_cast<QLineEdit*>(object);
        // A spin box's own editor is described by the spin box, as Qt does.
        if (edit && edit->objectName() != QLatin1String("qt_spinbox_lineedit"))
            return new LineEditAccessible(edit);
        return nullptr;
    }
    if (className == QLatin1String("QPlainTextEdit")) {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(object))
            return new PlainTextEditAccessible(edit);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleTextBoxes() {
    static const bool installed = [] {
        // Factories installed later are asked first, so this one comes before Qt's own.
        QAccessible::installFactory(&TextBoxFactory);
        return true;
    }();
    (void)installed;
}
