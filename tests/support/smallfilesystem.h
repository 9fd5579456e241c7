// A small file system of the test's own, to fill up or to make read-only: a tmpfs mounted on
// a temporary folder and unmounted at the end. mount(2) needs root or a mount namespace of
// the test's own: CTest runs the suites that use it through mountnamespace.sh, which gives
// them one (unshare -m as root, unshare -rm otherwise); where neither works the test is
// skipped with the reason (TK4_REQUIRE_SMALL_FILE_SYSTEM).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes = 1024 * 1024)
    {
#ifdef Q_OS_LINUX
        const QByteArray where = QFile::encodeName(m_dir.path());
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tk4-test", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_whyNot = QStringLiteral("mount of a tmpfs: %1 (run as root, or through "
                                      "tests/support/mountnamespace.sh)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
#else
        Q_UNUSED(bytes)
        m_whyNot = QStringLiteral("needs Linux (tmpfs)");
#endif
    }
    ~SmallFileSystem()
    {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
#endif
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const
    {
        return m_mounted;
    }
    QString whyNot() const
    {
        return m_whyNot;
    }
    QString path(const QString &name) const
    {
        return QDir(m_dir.path()).filePath(name);
    }
    // The names in its root, the filler included.
    QStringList entries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // Takes every free byte into a file of its own, "filler", so that the next write of a
    // file's data finds no room (ENOSPC). False when it could not.
    bool fill()
    {
        QFile filler(path(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return filler.error() == QFileDevice::ResourceError;
    }
    // Gives the filler's room back.
    void makeRoom()
    {
        QFile::remove(path(QStringLiteral("filler")));
    }

#ifdef Q_OS_LINUX
    // Mounts it read-only (or back writable).
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr, flags,
                       nullptr) == 0;
    }
#endif

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};

// Skips the test when `fs` could not be mounted, with the reason.
#define TK4_REQUIRE_SMALL_FILE_SYSTEM(fs)                                                          \
    if (!(fs).mounted())                                                                           \
    GTEST_SKIP() << (fs).whyNot().toStdString()
