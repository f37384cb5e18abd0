#include "qt/ProcessLogViewer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>

namespace mervane::qt {
namespace {

constexpr int StartMilliseconds = 5000;
constexpr qint64 SliceMilliseconds = 10;

// A viewer started as a child process. The wait looks at the application's quit request between
// short slices, so that a request to quit ends it at once.
class StartedViewer final : public ViewerProcess {
  public:
    StartedViewer(std::unique_ptr<QProcess> process, const QuitNotice& quit)
        : process_(std::move(process)), quit_(quit) {}

    // A wait that fails for another reason than its time limit counts as the end of the viewer.
    bool WaitForExit(int milliseconds) override {
        const QDeadlineTimer deadline(milliseconds);
        while (!quit_.asked()) {
            const auto slice = std::clamp<qint64>(deadline.remainingTime(), 0, SliceMilliseconds);
            if (process_->waitForFinished(static_cast<int>(slice)) ||
                process_->state() == QProcess::NotRunning) {
                return true;
            }
            if (deadline.hasExpired()) {
                return false;
            }
        }
        return true;
    }

  private:
    std::unique_ptr<QProcess> process_;
    const QuitNotice& quit_;
};

}  // namespace

QString ProcessLogViewer::program() {
    const QString named = qEnvironmentVariable("MERVANE_LOG_VIEWER");
    return named.isEmpty() ? QStringLiteral("xdg-open") : named;
}

std::unique_ptr<ViewerProcess> ProcessLogViewer::Start(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program(), list);
    if (!process->waitForStarted(StartMilliseconds)) {
        return nullptr;
    }
    return std::make_unique<StartedViewer>(std::move(process), quit_);
}

}  // namespace mervane::qt
