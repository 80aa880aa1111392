#pragma once

class QWidget;

namespace vedurix {

// Shows `shown` in the place of `hidden`, both made once beside each other. A
// focus inside the leaving one moves to the first control of the one coming
// in, rather than on down the page as hiding a focused control would send it.
void showInstead(QWidget *shown, QWidget *hidden);

} // namespace vedurix
