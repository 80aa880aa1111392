#pragma once

class QWidget;

namespace vedurix {

// A view that replaces its content while the window is up (the sign-in form
// after a failed attempt, the folder row after a choice) gets the new
// controls at the end of the window's Tab order, which is how the toolkit
// links a widget made inside a shown window. This moves them back to where
// `holder` stands on screen, so the Tab key keeps following the page from top
// to bottom.
void keepInTabOrder(QWidget *holder, QWidget *content);

} // namespace vedurix
