#pragma once

#include "inject.h"

#include <QCoro/QCoroTask>
#include <QStringList>

class QMainWindow;

namespace vedurix {

// The application library's entry. The host created window hidden; main shows
// it when there are no arguments and minimises it when there is any (the login
// start passes "startMinimized"), builds the composition root, restores the
// chosen language and runs the app in the window. Completes once the app runs. The composition root lives for
// the rest of the process.
QCoro::Task<> main(QStringList arguments, QMainWindow &window, InjectOptions options = {});

// What main does with the window first: waits until it is ready, then shows
// it without arguments and minimises it with any argument at all.
QCoro::Task<> prepareWindow(QMainWindow &window, const QStringList &arguments);

// Gives the hidden main window its place and size: 1000 x 800 at (10, 10),
// fitted into the primary screen's work area.
void placeMainWindow(QMainWindow &window);

// The composition root that main built, or null before that.
Inject *runningInject();

} // namespace vedurix
