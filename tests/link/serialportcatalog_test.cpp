// The port list's own parts: the stable /dev/serial/by-id name of a device, the USB id text,
// and the system's list.
#include "ptysimulator.h"
#include "qtprinters.h"
#include "serialportcatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SerialPortCatalog, StableNameIsTheByIdLinkWhoseTargetIsTheDevice)
{
    tk4sim::PtySimulator sim;
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    QTemporaryDir byId;
    const QString adapter = byId.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ASSERT_TRUE(QFile::link(sim.slavePath(), adapter));
    ASSERT_TRUE(QFile::link("/dev/null", byId.filePath("usb-Other_0001-if00")));
    ASSERT_TRUE(QFile::link(byId.filePath("gone"), byId.filePath("usb-Pulled_Out-if00")));

    EXPECT_EQ(tk4::stableDeviceName(sim.slavePath(), byId.path()), adapter);
    // The device by another link of its own (as /dev/ttyUSB0 may be reached).
    EXPECT_EQ(tk4::stableDeviceName(sim.linkPath(), byId.path()), adapter);
    EXPECT_EQ(tk4::stableDeviceName("/dev/zero", byId.path()), "");
    EXPECT_EQ(tk4::stableDeviceName(byId.filePath("gone"), byId.path()), "");
    EXPECT_EQ(tk4::stableDeviceName(sim.slavePath(), byId.filePath("missing-folder")), "");
}

TEST(SerialPortCatalog, UsbIdIsFourHexDigitsEach)
{
    EXPECT_EQ(tk4::usbIdText(0x0403, 0x6001), "0403:6001");
    EXPECT_EQ(tk4::usbIdText(0x1a86, 0x7523), "1a86:7523");
    EXPECT_EQ(tk4::usbIdText(0, 0xffff), "0000:ffff");
}

TEST(SerialPortCatalog, SystemListNamesDevicesThatExist)
{
    // Whatever this machine has: every entry is a device path, and a stable name, where one
    // is given, leads to that device.
    for (const tk4::SerialPortEntry &e : tk4::SystemSerialPortCatalog().ports()) {
        EXPECT_FALSE(e.device.isEmpty());
        if (!e.stableName.isEmpty()) {
            EXPECT_TRUE(e.stableName.startsWith("/dev/serial/by-id/"))
                << e.stableName.toStdString();
            EXPECT_EQ(QFileInfo(e.stableName).canonicalFilePath(),
                      QFileInfo(e.device).canonicalFilePath());
        }
        if (!e.usbId.isEmpty()) {
            EXPECT_EQ(e.usbId.size(), 9) << e.usbId.toStdString();
        }
    }
}

} // namespace
