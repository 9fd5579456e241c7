// A helper process for the port tests: does one thing with the tool's own code and prints
// the outcome, so that a test can run it as another user (the permission cases cannot be
// seen as root) or as another process (a port that someone else holds).
//
//   tk4_port_probe open DEVICE          opens DEVICE as the link does (2400 8O1);
//                                       prints "opened", or "failed", the QSerialPort error
//                                       number and the cause text; exit 0 / 1
//   tk4_port_probe assign INDEX DEVICE  keeps DEVICE for choice INDEX (0 for COM1) in the
//                                       settings (XDG_CONFIG_HOME); prints "stored" or
//                                       "refused" and the reason; exit 0 / 1
#include "portmapping.h"
#include "qtserialportdriver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() == 3 && args[1] == QLatin1String("open")) {
        tk4::QtSerialPortDriver port;
        port.setComPort(args[2]);
        port.setComPortSpeed(2400);
        port.setComPortDataBits(8);
        port.setComPortParity(tk4::Parity::Odd);
        port.setComPortStopBits(tk4::StopBits::One);
        if (port.open()) {
            out << "opened\n";
            return 0;
        }
        out << "failed\n" << int(port.lastOpenError()) << '\n' << port.openFailureCause() << '\n';
        return 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("assign")) {
        QString error;
        if (tk4::storePortDevice(args[2].toInt(), args[3], &error)) {
            out << "stored\n";
            return 0;
        }
        out << "refused\n" << error << '\n';
        return 1;
    }
    QTextStream(stderr) << "usage: tk4_port_probe open DEVICE | assign INDEX DEVICE\n";
    return 2;
}
