// See-through controls, as both kinds of window show some of theirs. UI thread only.
#pragma once

#include <QWidget>

// Draws `w` (with its children) at `opacity` (0 = invisible, 1 = opaque) through a graphics
// effect that `w` owns; any effect it had before is replaced.
void SetOpacity(QWidget* w, qreal opacity);
