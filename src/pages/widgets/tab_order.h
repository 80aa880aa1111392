#pragma once

#include <QString>

class QWidget;

namespace vedurix {

// A view that replaces its content while the window is up (the sign-in form
// after a failed attempt, the folder row after a choice) gets the new
// controls at the end of the window's Tab order, which is how the toolkit
// links a widget made inside a shown window. This moves them back to where
// `holder` stands on screen, so the Tab key keeps following the page from top
// to bottom.
void keepInTabOrder(QWidget *holder, QWidget *content);

// Keeps the keyboard's place across a view built again: remember() notes the
// control inside `within` that has the focus (by its object name) before the
// old content goes, restore() gives the focus to the control of that name in
// the new content, shown the same way (a ring when the keyboard had brought
// it there). The new content must be shown by then. A name that is gone is
// forgotten.
class FocusKeeper {
public:
    void remember(const QWidget *within);
    void restore(QWidget *within);

private:
    QString name_;
    bool byKeyboard_ = false;
};

} // namespace vedurix
