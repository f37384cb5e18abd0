/*
 * Each poll compares the file's device, inode, size and first bytes with what the last one
 * remembered; a mismatch drops that state and signals a restart. The bytes past the offset are
 * then read, cut into lines and emitted, while an unfinished tail waits for a later poll. Connect
 * the signals before calling `start`, whose first poll can emit at once.
 */
#include "apps/orvi-logview/LogFollower.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>

namespace mervane::logview {
namespace {

constexpr qsizetype HeadBytes = 64;

}  // namespace

QString lineText(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes count as an error, so that such
    // a line falls back to Latin-1 too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

LogFollower::LogFollower(QString path, int pollMilliseconds, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &LogFollower::poll);
}

void LogFollower::start() {
    poll();
    timer_.start();
}

void LogFollower::poll() {
    QFile file(path_);
    // Zeroed, so that S_ISDIR gives false after a failed stat.
    struct stat status {};
    if (::stat(QFile::encodeName(path_).constData(), &status) != 0 || S_ISDIR(status.st_mode) ||
        !file.open(QIODevice::ReadOnly)) {
        const QString reason = S_ISDIR(status.st_mode) ? QStringLiteral("it is a folder")
                               : file.exists()         ? file.errorString()
                                                       : QStringLiteral("it does not exist");
        // `restart` clears `seen_`, so a file that stays away is announced as gone once, not at
        // each poll.
        if (seen_) {
            restart();
        }
        setReadable(false, reason);
        return;
    }
    setReadable(true, {});
    const Identity identity{static_cast<qulonglong>(status.st_dev),
                            static_cast<qulonglong>(status.st_ino)};
    const qint64 size = file.size();
    // Appending leaves the first bytes alone, so comparing them finds a rewrite that kept the
    // inode and did not shrink the file.
    if (seen_ && (identity != identity_ || size < offset_ || file.read(head_.size()) != head_)) {
        restart();
    }
    identity_ = identity;
    if (!seen_ && size > InitialBytes) {
        offset_ = size - InitialBytes;
        partial_ = QByteArray();
        file.seek(offset_);
        file.readLine();  // the first line read would be cut: it starts before the bytes read
        offset_ = file.pos();
    }
    seen_ = true;
    if (size <= offset_) {
        return;
    }
    file.seek(offset_);
    const QByteArray data = file.read(size - offset_);
    // Advances by the bytes really read; after a short read the next poll continues there.
    offset_ += data.size();
    // A young file's head grows with it: 10 bytes at first, up to 64 later.
    if (head_.size() < HeadBytes) {
        file.seek(0);
        head_ = file.read(HeadBytes);
    }
    const QStringList lines = completeLines(data);
    if (!lines.isEmpty()) {
        emit appended(lines);
    }
}

void LogFollower::restart() {
    seen_ = false;
    offset_ = 0;
    head_.clear();
    partial_.clear();
    emit restarted();
}

void LogFollower::setReadable(bool readable, const QString& reason) {
    // Before the first look `readable_` is empty and differs from both values, so that look always
    // signals.
    if (readable_ != readable) {
        readable_ = readable;
        emit readableChanged(readable, reason);
    }
}

// Lines end with LF (the control's CR LF, or a lone LF); a CR before the LF is dropped.
QStringList LogFollower::completeLines(const QByteArray& data) {
    QStringList lines;
    partial_.append(data);
    qsizetype start = 0;
    // "ab\r\ncd" yields "ab" and keeps "cd" in `partial_`. Decoding waits for the whole line, so a
    // character split between two reads arrives intact.
    for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n', start)) {
        qsizetype length = end - start;
        if (length > 0 && partial_.at(end - 1) == '\r') {
            --length;
        }
        lines.append(lineText(partial_.mid(start, length)));
        start = end + 1;
    }
    partial_.remove(0, start);
    return lines;
}

}  // namespace mervane::logview
