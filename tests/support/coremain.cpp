// Test entry for suites without widgets: an event loop, and a scratch home (settings, logbook)
// instead of the user's own, for every program the tests start too.
#include "scratchhome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const ScratchHome home;

    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
