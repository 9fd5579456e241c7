// A PDF laid out with Qt's painter and written whole or not at all, through the whole-file
// writer: QPdfWriter writes into a device that hands its bytes on in pieces of a megabyte, so
// a long document is never kept whole in memory, and the file appears only once all of it is
// on disk. The painter reports no failed write; the device remembers it. Qt Gui.
// (The service report, the logbook export, the calibration certificate and the register's
// overview use it.)
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QPdfWriter;

namespace tk4 {

class PdfFile
{
public:
    explicit PdfFile(const QString &path);
    ~PdfFile();
    PdfFile(const PdfFile &) = delete;
    PdfFile &operator=(const PdfFile &) = delete;

    // Opens the file's writer and makes the PDF writer: title `title`, creator
    // "TK4_KONF <version>", 300 dots per inch. False, with the cause in Czech, when the file
    // cannot be opened.
    [[nodiscard]] bool start(const QString &title, QString *cause);
    QPdfWriter &writer();
    // A write has failed since start(); what is written after that is dropped.
    bool failed() const;
    // The cause of the failure, in Czech (may be empty for a failure without one).
    QString cause() const;
    // Ends the document and puts the file in place; false, with the cause, when a write failed.
    [[nodiscard]] bool finish(QString *cause);

private:
    class Device;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<QPdfWriter> m_pdf;
};

// Lays a PDF out with `paint` and writes it whole: empty when the file is in place, else the
// cause in Czech.
QString writePdfWhole(const QString &path, const QString &title,
                      const std::function<void(QPdfWriter &)> &paint);

} // namespace tk4
