// How the program shows itself to the desktop: its application id (the
// name of its desktop entry, its installed icon and its metadata, its X
// window class and its Wayland app id) and its window icon.
#pragma once

#include <QIcon>
#include <QList>

#include "runtime/resource_set.h"

namespace lq::qt {

// The application id, as the build sets it.
const char* AppId();

// The sizes in pixels at which the window icon is drawn.
QList<int> IconSizes();

// The window icon: the alef of the set's ":OldHebrew" on a rounded grey
// tile, as the installed icon.svg has it, drawn at each of IconSizes().  A
// null icon when the set holds no such font or Qt cannot read it.
QIcon LetterIcon(const ResourceSet& resources);

// At start, once the QApplication exists and before any window: the class
// and the desktop entry's name go to Qt.
void ShowAsDesktopProgram();

// The window icon to every window, those shown already too.  Drawing it
// takes some milliseconds, so the start does it after the first paint.
void GiveWindowsTheIcon(const ResourceSet& resources);

}  // namespace lq::qt
