#include "qt/ProcessLogViewer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>

#include "control/LibraryLocation.h"

namespace mervane::qt {
namespace {

constexpr int StartMilliseconds = 5000;
constexpr qint64 SliceMilliseconds = 10;
constexpr qsizetype KeptErrorBytes = 4096;
// The classic runtime errors "File not found" and "Path/File access error".
constexpr const char* OwnViewer = "orvi-logview";

QString describedArguments(const QStringList& arguments) {
    return arguments.isEmpty() ? QString()
                               : QStringLiteral(" for ") + arguments.join(QLatin1Char(' '));
}

// The last line that the viewer printed on its error output, as the reason of its failure.
QString lastLine(const QByteArray& printed) {
    const QStringList lines =
        QString::fromLocal8Bit(printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back().trimmed();
}

// A viewer started as a child process. The wait looks at the application's quit request between
// short slices, so that a request to quit ends it at once.
class StartedViewer final : public ViewerProcess {
  public:
    StartedViewer(std::unique_ptr<QProcess> process, const QuitNotice& quit,
                  const ReportOrigin& origin)
        : process_(std::move(process)), quit_(quit), origin_(origin) {}
    StartedViewer(const StartedViewer&) = delete;
    StartedViewer& operator=(const StartedViewer&) = delete;

    // A viewer still open when the wait was given up (the application quits) ends with it.
    ~StartedViewer() override {
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(StartMilliseconds);
        }
    }

    // A wait that fails for another reason than its time limit counts as the end of the viewer.
    bool WaitForExit(int milliseconds) override {
        const QDeadlineTimer deadline(milliseconds);
        while (!quit_.asked()) {
            const auto slice = std::clamp<qint64>(deadline.remainingTime(), 0, SliceMilliseconds);
            const bool finished = process_->waitForFinished(static_cast<int>(slice)) ||
                                  process_->state() == QProcess::NotRunning;
            keepErrorOutput();
            if (finished) {
                reportFailedEnd();
                return true;
            }
            if (deadline.hasExpired()) {
                return false;
            }
        }
        return true;
    }

  private:
    void keepErrorOutput() {
        errors_.append(process_->readAllStandardError());
        if (errors_.size() > KeptErrorBytes) {
            errors_.remove(0, errors_.size() - KeptErrorBytes);
        }
    }

    void reportFailedEnd() {
        if (reported_ ||
            (process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0)) {
            return;
        }
        reported_ = true;
        QString reason = process_->exitStatus() == QProcess::CrashExit
                             ? QStringLiteral("it crashed")
                             : QStringLiteral("it ended with status %1").arg(process_->exitCode());
        if (const QString printed = lastLine(errors_); !printed.isEmpty()) {
            reason += QStringLiteral(": ") + printed;
        }
        ErrMessage(error::FileAccessError,
                   QStringLiteral("the log viewer %1 failed%2: %3")
                       .arg(process_->program(), describedArguments(process_->arguments()), reason)
                       .toStdString(),
                   OwnViewer, ProcessLogViewer::ProcedureName, origin_);
    }

    std::unique_ptr<QProcess> process_;
    const QuitNotice& quit_;
    const ReportOrigin& origin_;
    QByteArray errors_;
    bool reported_ = false;
};

// The panel's own viewer: beside the running program, else beside the control library (a
// control in Qt Designer), else found on the PATH.
QString ownViewer() {
    for (const QString& folder :
         {QCoreApplication::applicationDirPath(), QString::fromStdString(controlLibraryFolder())}) {
        const QFileInfo beside(QDir(folder).filePath(QString::fromUtf8(OwnViewer)));
        if (!folder.isEmpty() && beside.isExecutable()) {
            return beside.filePath();
        }
    }
    return QString::fromUtf8(OwnViewer);
}

}  // namespace

QString ProcessLogViewer::program() {
    const QString named = qEnvironmentVariable("MERVANE_LOG_VIEWER");
    return named.isEmpty() ? ownViewer() : named;
}

std::unique_ptr<ViewerProcess> ProcessLogViewer::Start(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program(), list);
    if (!process->waitForStarted(StartMilliseconds)) {
        ErrMessage(error::FileNotFound,
                   QStringLiteral("the log viewer %1 cannot be started%2: %3")
                       .arg(process->program(), describedArguments(list), process->errorString())
                       .toStdString(),
                   OwnViewer, ProcedureName, origin_);
        return nullptr;
    }
    return std::make_unique<StartedViewer>(std::move(process), quit_, origin_);
}

}  // namespace mervane::qt
