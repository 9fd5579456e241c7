// Test entry for the tk4ctl suites: an application object without widgets, and settings in
// a scratch home, the same for this process and for every tk4ctl it starts.
#include "scratchhome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // tk4ctl finds its settings under XDG_CONFIG_HOME (QSettings' place on Linux), its
    // logbook under XDG_DATA_HOME.
    const ScratchHome home;

    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
