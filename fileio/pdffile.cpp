/*
 * Passes what QPdfWriter writes on to a WholeFileWriter and remembers a failed write. The calls go
 * start(), painting on writer(), finish(). finish() destroys the PDF writer first, since its
 * closing bytes still have to pass through the device, and only then commits. A PdfFile dropped
 * before finish() leaves the old file in place.
 */
#include "pdffile.h"

#include "fileio.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPdfWriter>

namespace tk4 {

class PdfFile::Device : public QIODevice
{
public:
    explicit Device(const QString &path) : m_file(path) {}
    bool start(QString *cause)
    {
        if (!m_file.open()) {
            *cause = m_file.cause();
            return false;
        }
        return QIODevice::open(QIODevice::WriteOnly);
    }
    bool finish(QString *cause)
    {
        // What is left in m_piece has to go out before the commit, or the document would lose its
        // end.
        if (!flushPiece() || !m_file.commit()) {
            *cause = m_file.cause();
            return false;
        }
        return true;
    }
    bool failed() const { return m_failed; }
    QString cause() const { return m_file.cause(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_failed)
            return -1;
        m_piece.append(data, length);
        // A piece goes out once it holds 1048576 bytes or more; a smaller one waits for further
        // calls or for finish().
        if (m_piece.size() >= (1 << 20) && !flushPiece())
            return -1;
        return length;
    }

private:
    bool flushPiece()
    {
        // After a failure the file is not written to again, so the cause of the first failure is
        // kept.
        if (m_failed)
            return false;
        if (!m_piece.isEmpty() && !m_file.write(m_piece))
            m_failed = true;
        m_piece.clear();
        return !m_failed;
    }

    WholeFileWriter m_file;
    QByteArray m_piece;
    bool m_failed = false;
};

PdfFile::PdfFile(const QString &path) : m_device(std::make_unique<Device>(path)) {}

// Defined here, where Device and QPdfWriter are complete types, as the unique_ptr members need.
PdfFile::~PdfFile() = default;

bool PdfFile::start(const QString &title, QString *cause)
{
    if (!m_device->start(cause))
        return false;
    m_pdf = std::make_unique<QPdfWriter>(m_device.get());
    m_pdf->setTitle(title);
    m_pdf->setCreator(QStringLiteral("TK4_KONF %1").arg(QCoreApplication::applicationVersion()));
    m_pdf->setResolution(300);
    return true;
}

// Valid only between a successful start() and finish(); outside that span m_pdf is null.
QPdfWriter &PdfFile::writer()
{
    return *m_pdf;
}

bool PdfFile::failed() const
{
    return m_device->failed();
}

QString PdfFile::cause() const
{
    return m_device->cause();
}

bool PdfFile::finish(QString *cause)
{
    m_pdf.reset(); // ends the document: its last bytes go to the device
    return m_device->finish(cause);
}

QString writePdfWhole(const QString &path, const QString &title,
                      const std::function<void(QPdfWriter &)> &paint)
{
    PdfFile file(path);
    QString cause;
    if (!file.start(title, &cause))
        return cause;
    paint(file.writer());
    if (!file.finish(&cause))
        return cause;
    return {};
}

} // namespace tk4
