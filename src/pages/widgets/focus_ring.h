#pragma once

#include <QColor>

class QApplication;

namespace vedurix {

// Draws a ring in the theme's accent colour around the control that has the
// keyboard focus, whatever the control's own style draws, so focus can be
// seen on flat buttons, switches and fields alike. It follows the focus as it
// moves, and shows for focus that came from the keyboard; a click or the
// focus a window hands out as it opens does not light it, except on text fields.
void installFocusRing(QApplication &application);

// The ring's colour and width, for pictures that look for it.
QColor focusRingColour();
inline constexpr int focusRingWidth = 2;

} // namespace vedurix
