// The rule of every box of one line (a line edit, and the text of an editable
// combo box or a spin box): a line break pasted at the end of its text (a
// path copied from a terminal brings one) is taken off as it comes in, so the
// box shows what is kept; a line break inside the text is refused when the
// form takes its values, with a message naming the box.
#pragma once

#include <QString>

class QWidget;

namespace corv::desk {

// Every line edit of the application takes off the CR, LF or CR LF at the
// end of a text typed, pasted or dropped into it (one that checks its text
// itself, the edit of a spin box, is left to that check). Installed once
// (further calls do nothing).
void keepBoxesToOneLine();

// The name a message gives a box: its accessible name (what the form's own
// refusals call it), else the caption the user reads beside it (a label made
// its buddy, or the label before it in its row or above it), with the title
// of its frame before a caption that several boxes of the window share
// ("CPFind Configuration, Arguments").
QString boxName(const QWidget* box);

// What OK does first: every box of one line of the form (its own window, on
// every tab) loses the line breaks at the end of its text; the first one that
// holds a line break inside its text is refused: its tab is shown, it takes
// the focus and a message names it. False then: the form takes nothing.
bool boxesHoldOneLine(QWidget* form);

}  // namespace corv::desk
