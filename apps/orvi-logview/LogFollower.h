#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace mervane::logview {

// Follows a log file that another program appends to: it reads what the file gained since it
// last looked, line by line, and starts over when the file was reduced, rewritten, replaced,
// removed or created. It looks every `pollMilliseconds` once started, and whenever `poll` is
// called. A line is passed on once its line end has been written.
class LogFollower : public QObject {
    Q_OBJECT

  public:
    // At the first look only the last `InitialBytes` of a larger file are read: the viewer opens
    // at the end of the log.
    static constexpr qint64 InitialBytes = 4 * 1024 * 1024;

    explicit LogFollower(QString path, int pollMilliseconds = 250, QObject* parent = nullptr);

    void start();
    void poll();

    const QString& path() const { return path_; }
    // Whether the file could be read at the last look; nothing before the first.
    std::optional<bool> readable() const { return readable_; }

  signals:
    // Everything passed on so far is gone: the file was reduced, rewritten, replaced or removed.
    void restarted();
    // Whole lines that the file gained, without their line ends.
    void appended(const QStringList& lines);
    // The file became readable or unreadable; `reason` says why not.
    void readableChanged(bool readable, const QString& reason);

  private:
    struct Identity {
        qulonglong device = 0;
        qulonglong inode = 0;
        bool operator==(const Identity&) const = default;
    };

    void restart();
    void setReadable(bool readable, const QString& reason);
    QStringList completeLines(const QByteArray& data);

    QString path_;
    QTimer timer_;
    std::optional<bool> readable_;
    bool seen_ = false;
    Identity identity_;
    qint64 offset_ = 0;
    // The file's first bytes as last read: a rewritten file no longer starts with them.
    QByteArray head_;
    // A line whose end has not been written yet.
    QByteArray partial_;
};

// A log line's bytes as text: UTF-8, as the control writes its lines, or Latin-1 for a line
// that is not UTF-8, so that an old or foreign line still shows its letters.
QString lineText(const QByteArray& bytes);

}  // namespace mervane::logview
