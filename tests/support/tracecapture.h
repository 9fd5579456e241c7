// The program's trace (the tk4.* logging categories) taken from Qt's message handler while a
// test runs, with the rules the test switches on; everything is put back at its end.
#pragma once

#include <QLoggingCategory>
#include <QStringList>

class TraceCapture
{
public:
    // `rules` as QT_LOGGING_RULES takes them ("tk4.link*=true"); empty: the defaults.
    explicit TraceCapture(const QString &rules = {})
    {
        current() = this;
        m_previous = qInstallMessageHandler(&TraceCapture::take);
        QLoggingCategory::setFilterRules(rules);
    }
    ~TraceCapture()
    {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    struct Message
    {
        QString category;
        QtMsgType type;
        QString text;
    };
    QList<Message> messages;

    // The texts of one category, in order.
    QStringList of(const char *category) const
    {
        QStringList out;
        for (const Message &m : messages) {
            if (m.category == QLatin1String(category))
                out << m.text;
        }
        return out;
    }

private:
    static TraceCapture *&current()
    {
        static TraceCapture *capture = nullptr;
        return capture;
    }
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (current() && context.category && QByteArray(context.category).startsWith("tk4."))
            current()->messages.append({QString::fromLatin1(context.category), type, text});
    }

    QtMessageHandler m_previous = nullptr;
};
