#pragma once

#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace sw::sync {

// The dialog's buttons in one row at its right edge.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons);

// Centres `dialog` on the screen of `parent`, or on its own screen without a parent.
// Call it once the dialog has its final size.
void centreOnScreen(QWidget &dialog, QWidget *parent);

} // namespace sw::sync
