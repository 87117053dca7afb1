// What screen readers are told about the windows' text boxes (one-line boxes and multi-line
// plain-text boxes), where Qt's own description goes wrong:
// - a read-only box (the destination path, the debug panel) reports itself read-only and not
//   editable, and offers nothing to type with; Qt reports every one-line box as editable, so
//   the destination was announced as a box to type in;
// - a request for text past the end of a box is answered with the text there is. Screen
//   readers ask for more than there is as a matter of course; Qt's multi-line box moved a
//   text cursor out of range and printed a warning for every such request;
// - the word or sentence at an offset is found in bounded time; Qt's lookup never returned
//   for a word asked for at the end of a box or in a path without blanks.
// Everything else is what Qt reports. A spin box's own editor keeps Qt's description.
// UI thread only.
#pragma once

// Registers the descriptions with Qt's accessibility. Call it before a window is created:
// a box that a screen reader has already asked about keeps Qt's description. Idempotent.
void InstallAccessibleTextBoxes();
