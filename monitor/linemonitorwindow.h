// The window "Monitor linky": every row the recorder holds from the last "Vymazat" on, the
// summary of exchanges, attempts, retries and failures by kind since then, copying of the
// selected rows and saving of all of them as a text log or as CSV.
//
// "Vymazat" clears the display, not the recording: the window then shows, counts, copies and
// saves only what came after it, while the ring keeps its rows (nothing else that reads it
// loses them, and its memory stays what it is anyway). "Pozastavit" freezes the display;
// recording goes on, and a save still writes every row recorded since the last clear.
//
// The window takes up new rows on a timer while it is shown, not at every row, so that a flood
// of bytes reaches the table in batches and a long operation costs a paint a second; hidden,
// it costs nothing.
#pragma once

#include "linetablemodel.h"
#include "ui_linemonitorwindow.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tk4 {

class Dialogs;

class LineMonitorWindow : public QWidget, public Ui::LineMonitorWindow
{
    Q_OBJECT

public:
    // The window looks for new rows this often while it is shown, and takes them up at once
    // after a pause; while they keep coming, once every BatchIntervalMs.
    static constexpr int UpdateIntervalMs = 150;
    static constexpr int BatchIntervalMs = 1000;

    LineMonitorWindow(LineRecorder &recorder, Dialogs *dialogs, QWidget *parent = nullptr);

    LineTableModel &model() { return m_model; }
    const LineTableModel &model() const { return m_model; }
    const LineRecorder &recorder() const { return m_recorder; }

    // Takes up what the recorder added, now.
    void refresh();
    void clearDisplay();
    void setPaused(bool paused);
    // The selected rows as lines of the text log, to the clipboard.
    void copySelection();
    // Every row since the last clear, as a whole file; false (the user has been told why)
    // when it could not be written. Nothing of the recording is lost either way.
    bool saveText(const QString &path);
    bool saveCsv(const QString &path);

    // Asks for the file to save to (caption, filter); empty when the user cancels. A file
    // dialog by default; tests answer it themselves.
    using FileChooser = std::function<QString(const QString &caption, const QString &filter)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The summary line and the ring's bound, as shown.
    QString summaryText() const;
    QString boundText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTick();
    void fitOperationColumn();
    bool save(const QString &path, const QByteArray &contents);
    void askAndSave(bool csv);
    void updateLabels();

    LineRecorder &m_recorder;
    Dialogs *m_dialogs;
    LineTableModel m_model;
    LineCounts m_clearedAt; // the recorder's totals at the last clear
    QTimer m_timer;
    quint64 m_shownRevision = 0;
    int m_operationsFitted = 0; // the recorder's operation names the column was fitted to
    QElapsedTimer m_shown;      // since rows were last taken up
    FileChooser m_chooseFile;
    QString m_lastFolder;
};

} // namespace tk4
