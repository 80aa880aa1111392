#pragma once

#include <QString>

#include <chrono>

class QWidget;

namespace vedurix {

// A short message at the bottom of the window that holds `anywhere`. It takes
// the place of one already showing and goes away by itself.
void showSnackBar(QWidget *anywhere, const QString &text, std::chrono::milliseconds duration = std::chrono::seconds(4));

// The text of the message showing in that window, or empty when none is.
QString snackBarText(QWidget *anywhere);

} // namespace vedurix
