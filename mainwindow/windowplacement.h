// Where a window opens: in the middle of its screen, as the program's windows do.
#pragma once

class QWidget;

namespace tk4 {

// Moves `window` to the centre of the screen it is on.
void centreOnScreen(QWidget *window);

} // namespace tk4
