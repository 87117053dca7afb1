// A box that pops up its list of entries; one entry is selected. Change() is raised only when
// the selected entry changes, by the user or by code. UI thread only.
#pragma once

#include <QComboBox>

class TPopupBox : public QComboBox {
    Q_OBJECT
public:
    explicit TPopupBox(QWidget* parent = nullptr);

    int ItemIndex() const { return currentIndex(); }
    // An index outside the entries selects none (-1).
    void SetItemIndex(int i) { setCurrentIndex(i >= 0 && i < count() ? i : -1); }

signals:
    void Change();
};
