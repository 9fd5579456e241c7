/*
 * Shifts a window by the distance from its frame's centre to the centre of the screen's available
 * area.
 */
#include "windowplacement.h"

#include <QScreen>
#include <QWidget>

namespace tk4 {

void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->frameGeometry().center() +
                     window->pos());
}

} // namespace tk4
